// The host's row operations and the row contract every decodeRow starts with.
#include "TgaReader.h"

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
