#include "TgaReaderVariants.h"

namespace qotgard {

// How a row is decoded follows from the kind open found; the variants differ
// only in the depth they accept.
std::int32_t TgaReader8::decodeRow(std::int32_t row, std::uint8_t* destination) { return decodeNextRow(row, destination); }
std::int32_t TgaReader16::decodeRow(std::int32_t row, std::uint8_t* destination) { return decodeNextRow(row, destination); }
std::int32_t TgaReader24::decodeRow(std::int32_t row, std::uint8_t* destination) { return decodeNextRow(row, destination); }
std::int32_t TgaReader32::decodeRow(std::int32_t row, std::uint8_t* destination) { return decodeNextRow(row, destination); }

}  // namespace qotgard
