// Where run-length decoding stands between two rows: the packet carried over
// a row's end (packet runs) or the counters inside the current packet (pixel
// runs), and the pixel being repeated.
#pragma once

#include <cstdint>

namespace qotgard {

struct RunState {
    // Packet runs (1 and 3 bytes per pixel): the rest of a packet cut at the row's end.
    std::uint32_t carryLeft = 0;
    std::int32_t carryRepeat = 0;
    std::uint32_t carryValue = 0;  // output pixel of a carried repeat packet
    // Pixel runs (2 and 4 bytes per pixel). repeatLeft falls by one per pixel
    // and only its sign and positive values mean anything; rawLeft below 0
    // means the next pixel needs a packet header.
    std::int32_t repeatLeft = 0;
    std::int32_t rawLeft = 0;
    std::uint32_t runPixel = 0;  // output pixel of the last value read

    void clear() {
        carryLeft = 0;
        repeatLeft = 0;
        rawLeft = 0;
    }
};

}  // namespace qotgard
