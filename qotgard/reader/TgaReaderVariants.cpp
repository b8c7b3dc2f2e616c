#include "TgaReaderVariants.h"

#include "PacketRun.h"
#include "PixelRun.h"
#include "RowConvert.h"

std::int32_t TgaReader8::decodeRow(std::int32_t row, std::uint8_t* destination) {
    return decodeWith(row, destination, decodePacketRun8, rows::convert8);
}

std::int32_t TgaReader16::decodeRow(std::int32_t row, std::uint8_t* destination) {
    return decodeWith(row, destination, decodePixelRun16, s.kernels.convert16);
}

std::int32_t TgaReader24::decodeRow(std::int32_t row, std::uint8_t* destination) {
    return decodeWith(row, destination, decodePacketRun24, s.kernels.convert24);
}

std::int32_t TgaReader32::decodeRow(std::int32_t row, std::uint8_t* destination) {
    return decodeWith(row, destination, decodePixelRun32, s.kernels.convert32);
}
