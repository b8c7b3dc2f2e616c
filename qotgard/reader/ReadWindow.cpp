// The read window: where the next row's bytes come from and how the window
// follows the file. Decoders begin where this file ends, at the cursor.
#include <algorithm>
#include <cstring>

#include "TgaReader.h"

namespace {
std::uint32_t blockLimit(const TgaReaderState& s) { return s.stampSelected != 0 ? s.stampWindow : s.windowSize; }
}  // namespace

void TgaReader::restartAt() {
    s.filePosition = s.stampSelected != 0 ? s.stampStart : s.imageStart;
    s.stream->seek(static_cast<std::int32_t>(s.filePosition), 0);
    s.cursor = s.rowBuffer;
    s.available = 0;
    s.moreData = 1;
    s.carryLeft = 0;
    s.rawLeft = 0;
    s.repeatLeft = 0;
    s.lastError = ErrNone;
}

void TgaReader::refillForward() {
    if (s.moreData == 0 || s.available > s.refillMark) return;
    std::memmove(s.rowBuffer, s.cursor, s.available);
    s.cursor = s.rowBuffer;
    s.available += readStream(s.rowBuffer + s.available, s.windowSize - s.available);
    s.moreData = s.available == s.windowSize ? 1 : 0;
}

void TgaReader::refillRows() {
    if (s.available >= s.rowBytes) return;
    const std::uint32_t limit = std::max(blockLimit(s), s.rowBytes);
    std::memmove(s.rowBuffer, s.cursor, s.available);
    s.cursor = s.rowBuffer;
    if (s.moreData != 0) {
        s.available += readStream(s.rowBuffer + s.available, limit - s.available);
        s.moreData = s.available == limit ? 1 : 0;
    }
    // Past the end of the data a row reads as zeros, never as stale bytes.
    if (s.available < s.rowBytes) {
        std::memset(s.rowBuffer + s.available, 0, s.rowBytes - s.available);
        s.available = s.rowBytes;
    }
}

void TgaReader::refillBackward(std::int32_t row) {
    if (s.available != 0 && s.available >= s.rowBytes) return;
    const std::uint32_t limit = std::max(blockLimit(s), s.rowBytes);
    std::uint64_t n = s.filePosition > limit ? limit : std::uint64_t(s.height - row) * s.rowBytes;
    n = std::min<std::uint64_t>({n, limit, s.filePosition});
    const auto block = static_cast<std::uint32_t>(n);
    s.filePosition -= block;
    s.stream->seek(static_cast<std::int32_t>(s.filePosition), 0);
    const std::uint32_t got = readStream(s.rowBuffer, block);
    const std::uint32_t filled = std::max(block, s.rowBytes);
    std::memset(s.rowBuffer + got, 0, filled - got);
    s.available = filled;
    s.cursor = s.rowBuffer + filled - s.rowBytes;
}

void TgaReader::windowForRow(std::int32_t row) {
    if (s.header.topRowFirst()) {
        refillRows();
    } else {
        refillBackward(row);
    }
}

void TgaReader::stepRow() {
    s.available -= s.rowBytes;
    if (s.header.topRowFirst()) {
        s.cursor += s.rowBytes;
    } else if (s.available >= s.rowBytes) {
        s.cursor -= s.rowBytes;
    }
}
