// The kinds of image the module reads, one entry each: how the file stores a
// pixel, what the host receives, and the tag answers that follow from it.
// Adding a kind is one entry here and its conversion.
#pragma once

#include <cstdint>

#include "RowKernels.h"
#include "RunLength.h"

namespace qotgard {

struct PixelKind {
    std::uint8_t imageType;      // in the header, without the run-length 8
    std::uint8_t bytesPerPixel;  // in the file, after the depth rule
    std::uint8_t outputBytesPerPixel;
    std::uint32_t photometric;   // PhotometricInterpretation
    std::uint32_t samples;       // SamplesPerPixel
    // The fourth output byte is the file's alpha: SamplesPerPixel is 4 when
    // the attributes type says the alpha is kept, and 8 attribute bits in
    // the descriptor default the attributes type to 2.
    bool alphaChannel;
    Conversion conversion;       // of runs of stored pixels
    RunLengthFn runLength;
    // Found by the header alone; otherwise reached from another kind once
    // the colour map is known.
    bool byHeader;
    // One bit per pixel, eight to a byte: rows take (width + 7) / 8 bytes.
    bool packedBits = false;
};

// Bytes a stored row of width pixels takes.
inline std::uint64_t storedRowBytes(const PixelKind& kind, std::uint32_t width) {
    return kind.packedBits ? (std::uint64_t{width} + 7) / 8 : std::uint64_t{width} * kind.bytesPerPixel;
}

// The entry for a header's normalised image type and bytes per pixel, or
// null when the module reads no such kind.
const PixelKind* findPixelKind(std::uint8_t imageType, std::uint8_t bytesPerPixel, bool packedBits = false);
// Colour-mapped pixels whose map has alpha that varies: delivered as R, G, B,
// A looked up in the map, with the tags of a 32-bit image.
const PixelKind& paletteRgbaKind();
// 16-bit true-colour pixels with or without their top bit as alpha; null for
// every other kind.
const PixelKind* withAttributeBit(const PixelKind& kind, bool alpha);

}  // namespace qotgard
