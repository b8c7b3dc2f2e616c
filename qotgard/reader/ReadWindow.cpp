// The read window: where the next row's bytes come from. Decoders begin where
// this file ends, at the cursor.
#include <algorithm>
#include <cstring>

#include "TgaReader.h"

namespace {
std::uint32_t blockLimit(const TgaReaderState& s) { return s.stampSelected != 0 ? s.stampWindow : s.windowSize; }
}  // namespace


bool TgaReader::beginRow(std::int32_t row) {
    if (s.rowBuffer == nullptr || row < 0 || row >= s.height) return false;
    if (!runLengthPath() && s.rowBytes > s.windowCapacity) return false;
    if (row == 0) {
        restartAt();
    } else if (row != s.nextRow) {
        // Out of step: in backward mode it would size the last block wrongly.
        return false;
    }
    s.nextRow = row + 1;
    return true;
}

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

std::int32_t TgaReader::refillForward() {
    if (s.moreData == 0 || s.available > s.refillMark) return 0;
    std::memmove(s.rowBuffer, s.cursor, s.available);
    s.cursor = s.rowBuffer;
    s.available += readStream(s.rowBuffer + s.available, s.windowSize - s.available);
    s.moreData = s.available == s.windowSize ? 1 : 0;
    return 1;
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

std::int32_t TgaReader::readScanline(std::int32_t row, std::uint8_t* destination) {
    return decodeRow(row, destination);
}

std::int32_t TgaReader::readImage(std::uintptr_t, std::uint8_t* destination) {
    if (s.height <= 0) return 1;
    const auto stride = static_cast<std::ptrdiff_t>(s.outputStride);
    std::uint8_t* p = destination + static_cast<std::ptrdiff_t>(s.height - 1) * stride;
    std::int32_t result = 1;
    for (std::int32_t row = 0; row < s.height; ++row) {
        result = decodeRow(row, p);
        if (result == 0) {
            s.lastError = ErrImageData;
            return 0;
        }
        if (row + 1 < s.height) p -= stride;
    }
    return result;
}
