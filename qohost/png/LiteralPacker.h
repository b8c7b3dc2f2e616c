// Stretches of literals, found and coded many bytes at a time: up to eight
// chunks of 32 bytes before the next run starts, and their Huffman codes
// packed into groups of four codes, each group's bits in the order deflate
// sends them. The table lookups and shifts run side by side, leaving one put
// per group for the bit buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qohost::png {

struct LiteralTables {
    // Per byte value: its code, bit-reversed as deflate sends it, and the code's length (at most 14).
    alignas(64) std::uint8_t codeLow[256];
    alignas(64) std::uint8_t codeHigh[256];
    alignas(64) std::uint8_t length[256];
};

inline constexpr std::size_t kChunkBytes = 32, kMostChunks = 8;

// How many bytes from p on, at most 32 * most, come before the first start
// of a run: a byte that equals the one before it and is equalled by the two
// after it. Reads p[-1] to p[32 * most + 1].
using LiteralsBeforeRunFn = std::size_t (*)(const std::uint8_t* p, std::size_t most);
LiteralsBeforeRunFn bestLiteralsBeforeRun();
std::size_t literalsBeforeRunPortable(const std::uint8_t* p, std::size_t most);

struct PackedLiterals {
    std::uint64_t bits[kMostChunks * 8];    // group g: the codes of bytes 4g to 4g + 3, the first lowest
    std::uint8_t lengths[kMostChunks * 8];  // of each group, in bits (at most 56)
};

// Packs the codes of count bytes (1 to 32 * kMostChunks) into the groups of
// the chunks that hold them; bytes past count take no bits, so the last
// group may hold fewer than four codes. Reads whole chunks.
using PackLiteralsFn = void (*)(const LiteralTables& t, const std::uint8_t* bytes, std::size_t count,
                                PackedLiterals& out);

// nullptr where the processor has nothing faster than one code at a time.
PackLiteralsFn fastLiteralPacker();

// The literals from p before the first start of a run (as a LiteralsBeforeRunFn
// finds it, at most 32 * most) found and packed in one pass, as a
// PackLiteralsFn packs them; returns how many there are.
using PackBeforeRunFn = std::size_t (*)(const LiteralTables& t, const std::uint8_t* p, std::size_t most,
                                        PackedLiterals& out);
PackBeforeRunFn fastPackBeforeRun();
void packLiteralsPortable(const LiteralTables& t, const std::uint8_t* bytes, std::size_t count, PackedLiterals& out);

}  // namespace qohost::png
