#include "PacketRun.h"

#include <cstring>

#include "RowConvert.h"

namespace {

// The window as the decoder sees it, written back when the row is done.
struct Window {
    TgaReaderState& s;
    std::uint8_t* cursor;
    std::uint32_t available;
    explicit Window(TgaReaderState& state) : s(state), cursor(state.cursor), available(state.available) {}
    ~Window() {
        s.cursor = cursor;
        s.available = available;
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    void take(std::uint32_t n) {
        cursor += n;
        available -= n;
    }
};

}  // namespace

bool decodePacketRun8(TgaReaderState& s, std::uint8_t* out) {
    Window w(s);
    std::uint32_t remaining = static_cast<std::uint32_t>(s.width);
    if (s.carryLeft != 0) {
        const std::uint32_t n = std::min(s.carryLeft, remaining);
        s.carryLeft -= n;
        remaining -= n;
        if (s.carryRepeat != 0) {
            std::memset(out, static_cast<std::uint8_t>(s.carryValue), n);
        } else {
            if (w.available < n) return false;
            std::memcpy(out, w.cursor, n);
            w.take(n);
        }
        out += n;
    }
    while (remaining > 0) {
        if (w.available < 2) break;
        const std::uint8_t h = *w.cursor;
        w.take(1);
        std::uint32_t count = (h & 0x7Fu) + 1;
        const bool repeat = (h & 0x80) != 0;
        if (count > remaining) {
            s.carryLeft = count - remaining;
            s.carryRepeat = repeat ? 1 : 0;
            if (repeat) s.carryValue = *w.cursor;
            count = remaining;
        }
        if (repeat) {
            std::memset(out, *w.cursor, count);
            w.take(1);
        } else {
            if (w.available < count) break;
            std::memcpy(out, w.cursor, count);
            w.take(count);
        }
        out += count;
        remaining -= count;
    }
    return remaining == 0;
}

bool decodePacketRun24(TgaReaderState& s, std::uint8_t* out) {
    Window w(s);
    std::uint8_t* const end = out + 4 * static_cast<std::uint32_t>(s.width);
    std::uint32_t remaining = static_cast<std::uint32_t>(s.width);
    // Pixels the row does not reach keep the opaque white of an unwritten pixel.
    auto fail = [&] {
        std::memset(out, 0xFF, static_cast<std::size_t>(end - out));
        return false;
    };
    if (s.carryLeft != 0) {
        const std::uint32_t n = std::min(s.carryLeft, remaining);
        s.carryLeft -= n;
        remaining -= n;
        if (s.carryRepeat != 0) {
            rows::fillPixels(out, s.carryValue, n);
        } else {
            if (w.available / 3 < n) return fail();
            s.kernels.convert24(w.cursor, out, n);
            w.take(3 * n);
        }
        out += 4 * n;
    }
    while (remaining > 0) {
        if (w.available < 4) return fail();
        const std::uint8_t h = *w.cursor;
        w.take(1);
        std::uint32_t count = (h & 0x7Fu) + 1;
        if ((h & 0x80) != 0) {
            const std::uint32_t pixel = rows::packPixel(w.cursor[2], w.cursor[1], w.cursor[0], 0xFF);
            w.take(3);
            if (count > remaining) {
                s.carryValue = pixel;
                s.carryLeft = count - remaining;
                s.carryRepeat = 1;
                count = remaining;
            }
            rows::fillPixels(out, pixel, count);
        } else {
            if (count > remaining) {
                s.carryRepeat = 0;
                s.carryLeft = count - remaining;
                count = remaining;
            }
            if (w.available / 3 < count) return fail();
            s.kernels.convert24(w.cursor, out, count);
            w.take(3 * count);
        }
        out += 4 * count;
        remaining -= count;
    }
    return true;
}
