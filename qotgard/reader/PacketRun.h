// Run-length rows of 1 and 3 bytes per pixel, decoded a packet at a time. A
// packet cut at the row's end is carried into the next row.
#pragma once

#include <cstdint>

#include "TgaReaderState.h"

bool decodePacketRun8(TgaReaderState& s, std::uint8_t* out);
bool decodePacketRun24(TgaReaderState& s, std::uint8_t* out);
