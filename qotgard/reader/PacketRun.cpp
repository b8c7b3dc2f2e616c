/*
 * Turns run-length packets from the read window into one row of output pixels. What the previous
 * row left in RunState is paid off first; the rest goes through the row's vector loop if it has
 * one, then the short-packet moves, then a checked path that takes one packet and handles the
 * row's end and the window's end. Rows sharing a RunState must therefore be decoded in stored
 * order. The Bytes object writes the window position back on every return.
 */
#include <algorithm>
#include <cstring>

#include "PixelFormats.h"
#include "RunLength.h"
#include "ShortPackets.h"

namespace qotgard {

template <class Pixel>
bool decodePacketRun(ReadWindow& window, RunState& run, const RowTarget& row, std::uint8_t* out) {
    constexpr std::uint32_t in = Pixel::fileBytes, px = Pixel::outputBytes;
    ReadWindow::Bytes w(window);
    std::uint8_t* const end = out + std::size_t{px} * row.width;
    std::uint32_t remaining = row.width;
    // Pixels the row does not reach are opaque white where the kind says so.
    auto fail = [&] {
        // out is captured by reference, so pixels already decoded stay and only the rest of the
        // row is filled.
        if (Pixel::opaqueWhenUnreached) std::memset(out, 0xFF, static_cast<std::size_t>(end - out));
        return false;
    };
    if (run.carryLeft != 0) {
        const std::uint32_t n = std::min(run.carryLeft, remaining);
        run.carryLeft -= n;
        remaining -= n;
        if (run.carryRepeat != 0) {
            fillOutput<Pixel>(out, run.carryValue, n);
        } else {
            // Counts whole values: 8 bytes of 3-byte pixels hold 2. A row that fails here has
            // already lowered the carry.
            if (w.available / in < n) return fail();
            row.convert(w.cursor, out, n, row.table);
            w.take(in * n);
        }
        out += px * n;
    }
    while (remaining > 0) {
        if (row.packets != nullptr) {
            PacketCursor c{w.cursor, w.available, out, remaining};
            row.packets(c);
            w.take(static_cast<std::uint32_t>(c.in - w.cursor));
            out = c.out;
            remaining = c.remaining;
        }
        // A short packet may write past its own pixels, but out advances by count only, so the
        // next packet overwrites the excess; the kSpan bound keeps it inside the row. Breaking out
        // leaves the header unread for the path below.
        while (remaining >= kSpan && w.available >= kShortPacketBytes<Pixel>) {
            const std::uint8_t h = *w.cursor;
            const std::uint32_t count = (h & 0x7Fu) + 1;
            if ((h & 0x80) != 0) {
                // Longer repeats that end in the row are filled exactly.
                if (count > remaining) break;
                const std::uint32_t pixel = Pixel::one(w.cursor + 1, row.table);
                if (count <= kSpan) {
                    fillSpan<Pixel>(out, pixel);
                } else {
                    fillOutput<Pixel>(out, pixel, count);
                }
                w.take(1 + in);
            } else {
                if (count > kSpan) break;
                convertShort<Pixel>(row, w.cursor + 1, out, count);
                w.take(1 + in * count);
            }
            out += px * count;
            remaining -= count;
        }
        if (remaining == 0) break;
        // The smallest whole packet: a header and one value.
        if (w.available < 1 + in) return fail();
        const std::uint8_t h = *w.cursor;
        w.take(1);
        std::uint32_t count = (h & 0x7Fu) + 1;
        const bool repeat = (h & 0x80) != 0;
        if (repeat) {
            const std::uint32_t pixel = Pixel::one(w.cursor, row.table);
            w.take(in);
            // Header 0x89 repeats 10 times: with 4 pixels left, 4 are written and 6 carried,
            // together with the value, whose bytes are already taken.
            if (count > remaining) {
                run.carryValue = pixel;
                run.carryLeft = count - remaining;
                run.carryRepeat = 1;
                count = remaining;
            }
            fillOutput<Pixel>(out, pixel, count);
        } else {
            // Recorded before the values are known to be there.
            if (count > remaining) {
                run.carryRepeat = 0;
                run.carryLeft = count - remaining;
                count = remaining;
            }
            if (w.available / in < count) return fail();
            row.convert(w.cursor, out, count, row.table);
            w.take(in * count);
        }
        out += px * count;
        remaining -= count;
    }
    return true;
}

template bool decodePacketRun<CopyPixel>(ReadWindow&, RunState&, const RowTarget&, std::uint8_t*);
template bool decodePacketRun<Bgr24Pixel>(ReadWindow&, RunState&, const RowTarget&, std::uint8_t*);
template bool decodePacketRun<PaletteRgbaPixel>(ReadWindow&, RunState&, const RowTarget&, std::uint8_t*);

}  // namespace qotgard
