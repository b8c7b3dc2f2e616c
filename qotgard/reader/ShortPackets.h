// Short packets decoded in fixed-size moves, for both run-length decoders.
// While the row has kSpan pixels left and the window holds what the next
// kSpan pixels can take, a repeat packet of up to kSpan pixels fills kSpan
// output pixels and a raw packet of one-byte pixels copies kSpan values. The
// pixels past the packet are written again by the packets after it, which are
// then whole in the window: none of them can fail, so the extra pixels are
// never seen.
#pragma once

#include <cstdint>
#include <cstring>

#include "PixelFormats.h"
#include "RunLength.h"

namespace qotgard {

inline constexpr std::uint32_t kSpan = 16;

// This packet read as kSpan values, then packets covering kSpan - 1 pixels
// more at a header and a value per pixel, then the longest packet.
constexpr std::uint32_t shortPacketBytes(std::uint32_t fileBytes) {
    return (1 + kSpan * fileBytes) + (kSpan - 1) * (1 + fileBytes) + (1 + 128 * fileBytes);
}
template <class Pixel>
inline constexpr std::uint32_t kShortPacketBytes = shortPacketBytes(Pixel::fileBytes);

template <class Pixel>
void fillSpan(std::uint8_t* out, std::uint32_t pixel) {
    if constexpr (Pixel::outputBytes == 1) {
        std::memset(out, static_cast<std::uint8_t>(pixel), kSpan);
    } else {
        const std::uint32_t quad[4] = {pixel, pixel, pixel, pixel};
        for (std::uint32_t i = 0; i < kSpan; i += 4) std::memcpy(out + 4 * i, quad, 16);
    }
}

// count raw values (1 to kSpan) at in to output pixels.
template <class Pixel>
void convertShort(const RowTarget& row, const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    if constexpr (Pixel::fileBytes == 1 && Pixel::outputBytes == 1) {
        std::memcpy(out, in, kSpan);
    } else {
        row.convert(in, out, count, row.table);
    }
}

}  // namespace qotgard
