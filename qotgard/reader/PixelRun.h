// Run-length rows of 2 and 4 bytes per pixel. The packet counters persist
// from row to row, so a packet simply continues in the next row.
#pragma once

#include <cstdint>

#include "TgaReaderState.h"

bool decodePixelRun16(TgaReaderState& s, std::uint8_t* out);
bool decodePixelRun32(TgaReaderState& s, std::uint8_t* out);
