// Whole run-length packets in vector moves, for both run-length decoders. A
// loop runs under the bound of the short-packet moves (ShortPackets.h: the
// row has kSpan pixels left and the window holds kShortPacketBytes), so every
// packet it meets is whole in the window, and it stops at a packet that would
// not end in the row. A packet of up to
// kSpan pixels writes kSpan output pixels, as the short-packet moves do; a
// longer one writes exactly its own.
#pragma once

#include <cstdint>

#include "RowKernels.h"

namespace qotgard {

// Where a row's decoding stands, at a packet header.
struct PacketCursor {
    const std::uint8_t* in = nullptr;
    std::uint32_t available = 0;  // bytes from in on
    std::uint8_t* out = nullptr;
    std::uint32_t remaining = 0;  // pixels the row still needs
    // Set from the packets decoded: the header of the last one, and for 2- and
    // 4-byte pixels repeatLeft as pixel runs keep it (a repeat packet leaves 0, a raw
    // one lowers it by its length).
    const std::uint8_t* lastHeader = nullptr;
    std::int64_t repeatLeft = 0;
};

using PacketLoopFn = void (*)(PacketCursor& cursor);

struct PacketLoopForm {
    const char* name = nullptr;
    PacketLoopFn loop = nullptr;
};
// The loops this processor runs for a conversion, fastest first; none where
// the decoders' own short-packet moves are all there is. Writes at most
// capacity of them and returns how many it wrote.
std::uint32_t packetLoopForms(Conversion conversion, PacketLoopForm* forms, std::uint32_t capacity);
// The fastest, or null.
PacketLoopFn choosePacketLoop(Conversion conversion);

}  // namespace qotgard
