// One stored pixel to one output pixel, for the run-length decoders: the
// value a repeat packet stands for. Runs of stored pixels go through the
// conversion loops of RowKernels.h, which give the same bytes.
#pragma once

#include <cstdint>

#include "RowConvert.h"

namespace qotgard {

struct CopyPixel {
    static constexpr std::uint32_t fileBytes = 1, outputBytes = 1;
    static constexpr bool opaqueWhenUnreached = false;
    static std::uint32_t one(const std::uint8_t* p, const void*) { return p[0]; }
};

struct Rgb555Pixel {
    static constexpr std::uint32_t fileBytes = 2, outputBytes = 4;
    static constexpr bool opaqueWhenUnreached = true;
    static std::uint32_t one(const std::uint8_t* p, const void*) { return pixelFrom16(p[0], p[1]); }
};

struct Argb1555Pixel {
    static constexpr std::uint32_t fileBytes = 2, outputBytes = 4;
    static constexpr bool opaqueWhenUnreached = true;
    static std::uint32_t one(const std::uint8_t* p, const void*) { return loadWord1555(p); }
};

struct Bgr24Pixel {
    static constexpr std::uint32_t fileBytes = 3, outputBytes = 4;
    static constexpr bool opaqueWhenUnreached = true;
    static std::uint32_t one(const std::uint8_t* p, const void*) { return packPixel(p[2], p[1], p[0], 0xFF); }
};

struct Bgra32Pixel {
    static constexpr std::uint32_t fileBytes = 4, outputBytes = 4;
    static constexpr bool opaqueWhenUnreached = false;
    static std::uint32_t one(const std::uint8_t* p, const void*) { return packPixel(p[2], p[1], p[0], p[3]); }
};

struct GreyAlphaPixel {
    static constexpr std::uint32_t fileBytes = 2, outputBytes = 4;
    static constexpr bool opaqueWhenUnreached = false;
    static std::uint32_t one(const std::uint8_t* p, const void*) { return packPixel(p[0], p[0], p[0], p[1]); }
};

// An index into the 256 output pixels of the table.
struct PaletteRgbaPixel {
    static constexpr std::uint32_t fileBytes = 1, outputBytes = 4;
    static constexpr bool opaqueWhenUnreached = false;
    static std::uint32_t one(const std::uint8_t* p, const void* table) {
        return static_cast<const std::uint32_t*>(table)[p[0]];
    }
};

// count output pixels equal to pixel (a byte, or a word in memory order).
template <class Pixel>
void fillOutput(std::uint8_t* out, std::uint32_t pixel, std::uint32_t count) {
    if constexpr (Pixel::outputBytes == 1) {
        std::memset(out, static_cast<std::uint8_t>(pixel), count);
    } else {
        fillPixels(out, pixel, count);
    }
}

}  // namespace qotgard
