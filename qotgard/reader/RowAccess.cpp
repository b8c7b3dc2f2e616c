// The host's row operations and the frame every decodeRow runs in.
#include "TgaReader.h"

namespace qotgard {

bool TgaReader::beginRow(std::int32_t row) {
    if (!s.window.allocated() || row < 0 || row >= s.height) return false;
    if (row == 0) {
        restart();
    } else if (row != s.nextRow) {
        // Out of step: in backward mode it would size the last block wrongly.
        return false;
    }
    s.nextRow = row + 1;
    return true;
}

void TgaReader::restart() {
    s.window.restart(*s.stream, s.stampSelected != 0 ? s.stampStart : s.imageStart);
    s.run.clear();
    s.lastError = ErrNone;
}

std::int32_t TgaReader::decodeNextRow(std::int32_t row, std::uint8_t* destination) {
    if (!beginRow(row)) return 0;
    if (runLengthPath()) {
        s.window.refillRunLength(*s.stream);
        return s.kind->runLength(s.window, s.run, s.rowTarget, destination) ? 1 : 0;
    }
    const bool topFirst = s.header.topRowFirst();
    const bool whole = topFirst ? s.window.refillTopFirst(*s.stream, s.rowBytes)
                                : s.window.refillBottomFirst(*s.stream, static_cast<std::uint32_t>(s.height - row), s.rowBytes);
    if (!whole) {
        // The file did not give the row whole: nothing is delivered, and the
        // rows after it are not this image's rows until row 0 starts again.
        s.nextRow = -1;
        return 0;
    }
    s.rowTarget.convert(s.window.cursor(), destination, s.rowTarget.width, s.rowTarget.table);
    s.window.stepRow(s.rowBytes, topFirst);
    return 1;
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

}  // namespace qotgard
