/*
 * Replays the reader's row loop over a file in memory, with a packet loop and conversion chosen by
 * the caller. The constructor takes what it needs from the header once; for a file too short or
 * not run-length it leaves the kind null, and pass then returns without decoding. Each pass starts
 * a new stream, window and run state, so passes are independent.
 */
#include "RunLengthPath.h"

#include <benchmark/benchmark.h>

#include <qotgard/host/kit/MemoryStream.h>

#include "reader/ReadWindow.h"
#include "reader/RunState.h"

RunLengthPath::RunLengthPath(const std::uint8_t* file, std::size_t size) : file_(file), size_(size) {
    if (size < 18 || (file[2] & 8) == 0) return;
    kind_ = qotgard::findPixelKind(file[2] & 7, static_cast<std::uint8_t>((file[16] + 7) / 8));
    width_ = file[12] | file[13] << 8;
    height_ = file[14] | file[15] << 8;
    // Pixels follow the 18-byte header, the image ID and the colour map, whose entries are rounded
    // up to whole bytes: no ID and 256 entries of 24 bits give 18 + 0 + 256 * 3 = 786.
    dataStart_ = 18 + file[0] + (file[5] | file[6] << 8) * ((file[7] + 7) / 8);
    row_.assign(std::size_t{width_} * 4 + 64, 0);
}

void RunLengthPath::pass(qotgard::PacketLoopFn loop, qotgard::ConvertFn convert) {
    if (kind_ == nullptr) return;
    qohost::MemoryStream stream(file_, size_);
    stream.open(0);
    qotgard::ReadWindow window;
    window.plan(width_ * kind_->bytesPerPixel, width_, kind_->bytesPerPixel, true, dataStart_, static_cast<std::uint32_t>(size_), 0);
    if (!window.allocate()) return;
    window.restart(stream, dataStart_);
    qotgard::RunState run;
    const qotgard::RowTarget target{width_, convert, nullptr, loop};
    // The run state outlives each row, so a packet may continue into the next one.
    for (std::uint32_t r = 0; r < height_; ++r) {
        window.refillRunLength(stream);
        if (!kind_->runLength(window, run, target, row_.data())) break;
    }
    benchmark::DoNotOptimize(row_.data());
}

