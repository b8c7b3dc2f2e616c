// The module's run-length decoding of a whole file's rows, as its reader runs
// it (the read window, the run state, the kind's decoder), with a chosen
// packet loop and row conversion: what each packet-loop form gives against
// the decoders' own moves, on the same file in the same run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "reader/PacketLoops.h"
#include "reader/PixelKinds.h"

class RunLengthPath {
public:
    // file: a run-length TGA file of a kind the module reads.
    RunLengthPath(const std::uint8_t* file, std::size_t size);
    const qotgard::PixelKind* kind() const { return kind_; }
    // Decodes every row into one reused row; loop null: the decoders' own moves alone.
    void pass(qotgard::PacketLoopFn loop, qotgard::ConvertFn convert);

private:
    const std::uint8_t* file_;
    std::size_t size_;
    const qotgard::PixelKind* kind_ = nullptr;
    std::uint32_t width_ = 0, height_ = 0, dataStart_ = 0;
    std::vector<std::uint8_t> row_;
};
