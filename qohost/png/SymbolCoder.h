// The split of filtered bytes into literals and runs (matches one byte back),
// coded or counted 64 bytes a step where the processor can: the starts of
// runs found by compares, each stretch of literals looked up and packed side
// by side, each run's length code, extra bits and distance code sent as one.
// The split is the one DeflateEncoder makes a byte at a time: from position
// i on, literals up to the first byte that equals the one before it and is
// equalled by the two after it, then the run of bytes equal to that byte
// before it, at most 258.
#pragma once

#include <cstddef>
#include <cstdint>

#include "LiteralPacker.h"

namespace qohost::png {

struct SymbolTables {
    LiteralTables literals;
    // Per run length (3 to 258): the length code, its extra bits and the
    // distance code in the order deflate sends them, the first lowest, in
    // bits 0 to 23; the count of those bits in bits 24 to 31.
    std::uint32_t runs[259];
};

struct BitCursor {
    std::uint64_t buffer;  // at most 7 bits pending, the bits above them zero
    unsigned count;
    std::uint8_t* out;     // where the pending bits go; up to 16 bytes from it are written
};

struct SymbolCounts {
    std::uint32_t literals[8][256];  // add the eight
    std::uint32_t runs[259];         // by length
};

// Codes (or counts) the literals and runs of d from i on (i >= 1), stopping
// before the last 66 bytes of n; returns where it stopped, a position the
// split reaches, from which the byte-at-a-time way goes on.
using CodeSymbolsFn = std::size_t (*)(const SymbolTables& t, const std::uint8_t* d, std::size_t i, std::size_t n,
                                      BitCursor& bits);
using CountSymbolsFn = std::size_t (*)(const std::uint8_t* d, std::size_t i, std::size_t n, SymbolCounts& counts);

// nullptr where the processor has nothing faster than the byte-at-a-time way.
CodeSymbolsFn fastSymbolCoder();
CountSymbolsFn fastSymbolCounter();

}  // namespace qohost::png
