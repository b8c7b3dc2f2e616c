// Decoded in blocks (a stretch of repetitions, a stretch of raw values), with
// exactly the counter values that decoding one pixel at a time leaves.
#include <algorithm>
#include <climits>
#include <cstring>

#include "PixelFormats.h"
#include "RunLength.h"
#include "ShortPackets.h"

namespace qotgard {

namespace {
// repeatLeft falls by one per pixel through raw stretches; only its sign
// matters there, so it is held at the bottom of its range instead of wrapping.
std::int32_t saturate(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }
}  // namespace

template <class Pixel>
bool decodePixelRun(ReadWindow& window, RunState& run, const RowTarget& row, std::uint8_t* out) {
    constexpr std::uint32_t in = Pixel::fileBytes, px = Pixel::outputBytes;
    ReadWindow::Bytes w(window);
    std::uint8_t* const end = out + std::size_t{px} * row.width;
    std::int64_t repeatLeft = run.repeatLeft;
    std::int64_t rawLeft = run.rawLeft;
    std::int64_t left = row.width;
    std::uint32_t pixel = run.runPixel;
    bool ok = true;

    while (left > 0) {
        if (repeatLeft <= 0 && rawLeft < 1) {
            // At a packet header. A repeat packet ends with repeatLeft 0, a raw
            // one lowers it by its length, as one pixel at a time would; both
            // end with rawLeft 0.
            if (row.packets != nullptr) {
                PacketCursor c{w.cursor, w.available, out, static_cast<std::uint32_t>(left), nullptr, repeatLeft};
                row.packets(c);
                if (c.lastHeader != nullptr) {
                    const std::uint32_t count = (*c.lastHeader & 0x7Fu) + 1;
                    const bool repeat = (*c.lastHeader & 0x80) != 0;
                    pixel = Pixel::one(c.lastHeader + 1 + (repeat ? 0 : (count - 1) * in), row.table);
                    repeatLeft = c.repeatLeft;
                    rawLeft = 0;
                }
                w.take(static_cast<std::uint32_t>(c.in - w.cursor));
                out = c.out;
                left = c.remaining;
            }
            while (left >= kSpan && w.available >= kShortPacketBytes<Pixel>) {
                const std::uint8_t h = *w.cursor;
                const std::uint32_t count = (h & 0x7Fu) + 1;
                if ((h & 0x80) != 0) {
                    // Longer repeats that end in the row are filled exactly.
                    if (count > left) break;
                    pixel = Pixel::one(w.cursor + 1, row.table);
                    if (count <= kSpan) {
                        fillSpan<Pixel>(out, pixel);
                    } else {
                        fillOutput<Pixel>(out, pixel, count);
                    }
                    w.take(1 + in);
                    repeatLeft = 0;
                } else {
                    if (count > kSpan) break;
                    convertShort<Pixel>(row, w.cursor + 1, out, count);
                    pixel = Pixel::one(w.cursor + 1 + (count - 1) * in, row.table);
                    w.take(1 + in * count);
                    repeatLeft -= count;
                }
                rawLeft = 0;
                out += px * count;
                left -= count;
            }
            if (left == 0) break;
        }
        if (repeatLeft > 0) {
            const std::int64_t n = std::min(repeatLeft, left);
            fillOutput<Pixel>(out, pixel, static_cast<std::uint32_t>(n));
            out += px * n;
            repeatLeft -= n;
            left -= n;
            continue;
        }
        if (rawLeft >= 1) {
            const std::int64_t wanted = std::min(rawLeft, left);
            const std::int64_t n = std::min<std::int64_t>(wanted, w.available / in);
            if (n > 0) {
                row.convert(w.cursor, out, static_cast<std::uint32_t>(n), row.table);
                pixel = Pixel::one(w.cursor + (n - 1) * in, row.table);
                w.take(static_cast<std::uint32_t>(n * in));
                out += px * n;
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
        if (w.available == 0) {
            ok = false;
            break;
        }
        const std::uint8_t h = *w.cursor;
        w.take(1);
        if ((h & 0x80) != 0) {
            rawLeft = 0;
            repeatLeft = h & 0x7F;
        } else {
            rawLeft = h & 0x7F;
        }
        if (w.available < in) {
            ok = false;
            break;
        }
        pixel = Pixel::one(w.cursor, row.table);
        w.take(in);
        fillOutput<Pixel>(out, pixel, 1);
        out += px;
        left -= 1;
    }

    run.runPixel = pixel;
    run.repeatLeft = saturate(repeatLeft);
    run.rawLeft = saturate(rawLeft);
    if (!ok && Pixel::opaqueWhenUnreached) std::memset(out, 0xFF, static_cast<std::size_t>(end - out));
    return ok;
}

template bool decodePixelRun<Rgb555Pixel>(ReadWindow&, RunState&, const RowTarget&, std::uint8_t*);
template bool decodePixelRun<Argb1555Pixel>(ReadWindow&, RunState&, const RowTarget&, std::uint8_t*);
template bool decodePixelRun<Bgra32Pixel>(ReadWindow&, RunState&, const RowTarget&, std::uint8_t*);
template bool decodePixelRun<GreyAlphaPixel>(ReadWindow&, RunState&, const RowTarget&, std::uint8_t*);

}  // namespace qotgard
