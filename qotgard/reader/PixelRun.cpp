// Decoded in blocks (a stretch of repetitions, a stretch of raw values), with
// exactly the counter values that decoding one pixel at a time leaves.
#include "PixelRun.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "RowConvert.h"

namespace {

template <int Bpp>
std::uint32_t outputPixel(const std::array<std::uint8_t, 4>& runPixel) {
    if constexpr (Bpp == 2) {
        return rows::pixelFrom16(runPixel[0], runPixel[1]);
    } else {
        std::uint32_t word;
        std::memcpy(&word, runPixel.data(), 4);
        return word;
    }
}

template <int Bpp>
void stage(std::array<std::uint8_t, 4>& runPixel, const std::uint8_t* value) {
    if constexpr (Bpp == 2) {
        runPixel[0] = value[0];
        runPixel[1] = value[1];
    } else {
        runPixel = {value[2], value[1], value[0], value[3]};
    }
}

template <int Bpp>
void convert(const TgaReaderState& s, const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    if constexpr (Bpp == 2) {
        s.kernels.convert16(in, out, count);
    } else {
        s.kernels.convert32(in, out, count);
    }
}

// repeatLeft falls by one per pixel through raw stretches; only its sign
// matters there, so it is held at the bottom of its range instead of wrapping.
std::int32_t saturate(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

template <int Bpp>
bool decodePixelRun(TgaReaderState& s, std::uint8_t* out) {
    std::uint8_t* const end = out + 4 * static_cast<std::uint32_t>(std::max(s.width, 0));
    std::uint8_t* cursor = s.cursor;
    std::uint32_t available = s.available;
    std::int64_t repeatLeft = s.repeatLeft;
    std::int64_t rawLeft = s.rawLeft;
    std::int64_t left = s.width;
    std::uint32_t pixel = outputPixel<Bpp>(s.runPixel);
    bool ok = true;

    while (left > 0) {
        if (repeatLeft > 0) {
            const std::int64_t n = std::min(repeatLeft, left);
            rows::fillPixels(out, pixel, static_cast<std::uint32_t>(n));
            out += 4 * n;
            repeatLeft -= n;
            left -= n;
            continue;
        }
        if (rawLeft >= 1) {
            const std::int64_t wanted = std::min(rawLeft, left);
            const std::int64_t n = std::min<std::int64_t>(wanted, available / Bpp);
            if (n > 0) {
                convert<Bpp>(s, cursor, out, static_cast<std::uint32_t>(n));
                stage<Bpp>(s.runPixel, cursor + (n - 1) * Bpp);
                pixel = outputPixel<Bpp>(s.runPixel);
                cursor += n * Bpp;
                available -= static_cast<std::uint32_t>(n * Bpp);
                out += 4 * n;
                repeatLeft -= n;
                rawLeft -= n;
                left -= n;
            }
            if (n < wanted) {
                // The next value is not in the window: its pixel counts, its bytes stay.
                repeatLeft -= 1;
                rawLeft -= 1;
                ok = false;
                break;
            }
            continue;
        }
        repeatLeft -= 1;
        rawLeft -= 1;
        if (available == 0) {
            ok = false;
            break;
        }
        const std::uint8_t h = *cursor++;
        --available;
        if ((h & 0x80) != 0) {
            rawLeft = 0;
            repeatLeft = h & 0x7F;
        } else {
            rawLeft = h & 0x7F;
        }
        if (available < Bpp) {
            ok = false;
            break;
        }
        stage<Bpp>(s.runPixel, cursor);
        pixel = outputPixel<Bpp>(s.runPixel);
        cursor += Bpp;
        available -= Bpp;
        std::memcpy(out, &pixel, 4);
        out += 4;
        left -= 1;
    }

    s.cursor = cursor;
    s.available = available;
    s.repeatLeft = saturate(repeatLeft);
    s.rawLeft = saturate(rawLeft);
    // Depth 2 leaves unreached pixels opaque white; depth 4 leaves them alone.
    if (!ok && Bpp == 2) std::memset(out, 0xFF, static_cast<std::size_t>(end - out));
    return ok;
}

}  // namespace

bool decodePixelRun16(TgaReaderState& s, std::uint8_t* out) { return decodePixelRun<2>(s, out); }
bool decodePixelRun32(TgaReaderState& s, std::uint8_t* out) { return decodePixelRun<4>(s, out); }
