// The two run-length decoders. Both decode the next row of the stored
// sequence from the window and keep what a row's end cuts off in the run state.
//  - Packet runs (1 and 3 bytes per pixel) decode a whole packet at a time
//    and carry the rest of a packet cut at the row's end.
//  - Pixel runs (2 and 4 bytes per pixel) keep counters inside the current
//    packet that simply continue in the next row.
// The failure points and the state they leave differ between the two, as
// hosts have come to rely on; a kind picks one by its bytes per pixel.
#pragma once

#include <cstdint>

#include "PacketLoops.h"
#include "ReadWindow.h"
#include "RowKernels.h"
#include "RunState.h"

namespace qotgard {

// The row being decoded: its width, the conversion for runs of stored pixels,
// and the vector loop for whole packets where the kind has one.
struct RowTarget {
    std::uint32_t width = 0;
    ConvertFn convert = nullptr;
    const void* table = nullptr;
    PacketLoopFn packets = nullptr;
};

using RunLengthFn = bool (*)(ReadWindow& window, RunState& run, const RowTarget& row, std::uint8_t* out);

template <class Pixel>
bool decodePacketRun(ReadWindow& window, RunState& run, const RowTarget& row, std::uint8_t* out);
template <class Pixel>
bool decodePixelRun(ReadWindow& window, RunState& run, const RowTarget& row, std::uint8_t* out);

}  // namespace qotgard
