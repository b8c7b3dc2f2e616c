// Encodes rows as a PNG, one row at a time, into a byte sink the caller owns.
// The encoder sits behind RowSink: rows in, bytes out, nothing else shared.
#pragma once

#include <memory>

#include "ByteSink.h"
#include "HostError.h"
#include "ImageAssembly.h"
#include "MemoryBudget.h"
#include "SpillFile.h"
#include "png/PngEncoder.h"

namespace qohost {

class PngWriter final : public RowSink {
public:
    // threads: how many may compress at once. With a budget, rows that come
    // bottom row first are taken in that order when their compressed pieces
    // fit in it.
    PngWriter(ByteSink& out, int compressionLevel, unsigned threads = 1, MemoryBudget* budget = nullptr)
        : out_(out), level_(compressionLevel), threads_(threads), budget_(budget) {}
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    bool begin(const ImageDescription& d) override;
    bool row(std::uint32_t y, const std::uint8_t* pixels) override;
    std::uint8_t* nextRowSpace(std::uint32_t y) override;
    bool takeRowsBottomFirst(const ImageDescription& d) override;
    // Writes the end of the PNG; false when anything failed on the way.
    bool finish();
    // Why begin, row or finish failed.
    const HostError& error() const { return error_; }
    // Whether the compressing threads ran out of memory.
    bool compressorsOutOfMemory() const;
    HostError failure() const override { return error_ ? error_ : RowSink::failure(); }

private:
    bool fail(Cause cause, const std::string& detail);
    bool encoderFailed();

    ByteSink& out_;
    int level_;
    unsigned threads_;
    MemoryBudget* budget_;
    BudgetShare held_;  // for the pieces of a bottom-first image
    std::unique_ptr<SpillFile> spill_;  // or where they wait, when they might not fit it
    bool bottomFirst_ = false;
    std::unique_ptr<png::PngEncoder> encoder_;
    HostError error_;
};

}  // namespace qohost
