#include "TgaReaderVariants.h"

#include "PacketRun.h"
#include "PixelRun.h"
#include "RowConvert.h"

// Every variant: refuse calls out of contract, restart at row 0, then either
// the run-length path or one uncompressed row converted straight from the window.

std::int32_t TgaReader8::decodeRow(std::int32_t row, std::uint8_t* destination) {
    if (!beginRow(row)) return 0;
    if (runLengthPath()) {
        refillForward();
        return decodePacketRun8(s, destination) ? 1 : 0;
    }
    windowForRow(row);
    rows::convert8(s.cursor, destination, static_cast<std::uint32_t>(s.width));
    stepRow();
    return 1;
}

std::int32_t TgaReader16::decodeRow(std::int32_t row, std::uint8_t* destination) {
    if (!beginRow(row)) return 0;
    if (runLengthPath()) {
        refillForward();
        return decodePixelRun16(s, destination) ? 1 : 0;
    }
    windowForRow(row);
    s.kernels.convert16(s.cursor, destination, static_cast<std::uint32_t>(s.width));
    stepRow();
    return 1;
}

std::int32_t TgaReader24::decodeRow(std::int32_t row, std::uint8_t* destination) {
    if (!beginRow(row)) return 0;
    if (runLengthPath()) {
        refillForward();
        return decodePacketRun24(s, destination) ? 1 : 0;
    }
    windowForRow(row);
    s.kernels.convert24(s.cursor, destination, static_cast<std::uint32_t>(s.width));
    stepRow();
    return 1;
}

std::int32_t TgaReader32::decodeRow(std::int32_t row, std::uint8_t* destination) {
    if (!beginRow(row)) return 0;
    if (runLengthPath()) {
        refillForward();
        return decodePixelRun32(s, destination) ? 1 : 0;
    }
    windowForRow(row);
    s.kernels.convert32(s.cursor, destination, static_cast<std::uint32_t>(s.width));
    stepRow();
    return 1;
}
