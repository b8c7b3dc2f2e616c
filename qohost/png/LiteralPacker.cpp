/*
 * Finds where a stretch of literals ends at a run, and joins the literals' Huffman codes four at a
 * time into 64-bit groups, each with its length in bits. Work goes in chunks of 32 bytes, giving
 * eight groups apiece. A scan returns the number of bytes before the first run and a packer can
 * then take that count; the AVX-512 path can do both in one pass. The best... and fast...
 * functions choose by what the CPU supports, and the fast... ones return null where AVX-512 is
 * lacking.
 */
#include "LiteralPacker.h"

#include <bit>
#include <cstring>

#include "Avx512Codes.h"
#include "LittleEndian.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define QOHOST_PNG_X86_64 1
#endif

namespace qohost::png {

namespace {

// 0x80 in each byte of x that is zero, nothing elsewhere.
std::uint64_t zeroBytes(std::uint64_t x) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    // Adding 0x7F to the low seven bits sets the top bit unless they are all zero, and cannot
    // carry into the next byte (0x7F + 0x7F = 0xFE). Each byte's flag is therefore exact, which
    // the ANDs in runStarts need.
    return ~(((x & low7) + low7) | x) & ~low7;
}

// 0x80 in byte j when a run starts at p[j].
std::uint64_t runStarts(const std::uint8_t* p) {
    // A run needs three bytes in a row equal to the byte before them: in A B B B B it starts at
    // index 2, leaving A and the first B as literals. This reads p[-1] to p[9].
    const std::uint64_t e0 = zeroBytes(load64(p) ^ load64(p - 1));
    const std::uint64_t e1 = zeroBytes(load64(p + 1) ^ load64(p));
    const std::uint64_t e2 = zeroBytes(load64(p + 2) ^ load64(p + 1));
    return e0 & e1 & e2;
}

}  // namespace

// Reads one byte before p and two past the last chunk. The flag for byte j is bit 8j + 7, so
// dividing the trailing zeros by 8 gives j.
std::size_t literalsBeforeRunPortable(const std::uint8_t* p, std::size_t most) {
    for (std::size_t at = 0; at < kChunkBytes * most; at += 8)
        if (const std::uint64_t s = runStarts(p + at); s != 0) return at + static_cast<std::size_t>(std::countr_zero(s) / 8);
    return kChunkBytes * most;
}

void packLiteralsPortable(const LiteralTables& t, const std::uint8_t* bytes, std::size_t count, PackedLiterals& out) {
    const std::size_t chunks = (count + kChunkBytes - 1) / kChunkBytes;
    // The last chunk's groups are written even past count, with length 0: for 33 bytes, group 8
    // holds one code and groups 9 to 15 are empty.
    for (std::size_t g = 0; g < 8 * chunks; ++g) {
        std::uint64_t bits = 0;
        unsigned length = 0;
        for (std::size_t k = 4 * g; k < 4 * g + 4 && k < count; ++k) {
            const std::uint8_t b = bytes[k];
            // The first literal's code takes the lowest bits, and each later one goes above those
            // before it.
            bits |= std::uint64_t{static_cast<std::uint32_t>(t.codeLow[b] | t.codeHigh[b] << 8)} << length;
            length += t.length[b];
        }
        out.bits[g] = bits;
        out.lengths[g] = static_cast<std::uint8_t>(length);
    }
}

#ifdef QOHOST_PNG_X86_64

namespace {

#define QOHOST_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
#define QOHOST_AVX2 __attribute__((target("avx2")))

using namespace avx512;

// keep: the bytes of the chunk that are literals; the others take no bits.
QOHOST_AVX512 inline void packChunk(const Table& codeLow, const Table& codeHigh, const Table& lengths,
                                    const std::uint8_t* bytes, __mmask32 keep, std::uint64_t* bits,
                                    std::uint8_t* groupLengths) {
    // 32 byte values, one per 16-bit lane; the lookups' odd bytes are masked off.
    const __m512i index = _mm512_maskz_cvtepu8_epi16(kAll16, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)));
    const __m512i low8 = _mm512_set1_epi16(0xFF);
    // The shift by 8 pushes the high lookup's odd bytes out of their lanes. Lanes outside keep get
    // both code and length zero, so they add nothing to their group.
    const __m512i code16 = _mm512_maskz_mov_epi16(keep, _mm512_or_si512(_mm512_and_si512(lookup(codeLow, index), low8),
                                                                        _mm512_maskz_slli_epi16(kAll16, lookup(codeHigh, index), 8)));
    const __m512i length16 = _mm512_maskz_mov_epi16(keep, _mm512_and_si512(lookup(lengths, index), low8));
    const Fours groups = joinInFours(code16, length16);
    _mm512_storeu_si512(bits, groups.bits);
    _mm512_mask_cvtepi64_storeu_epi8(groupLengths, 0xFF, groups.lengths);
}

QOHOST_AVX512 void packLiteralsAvx512(const LiteralTables& t, const std::uint8_t* bytes, std::size_t count,
                                      PackedLiterals& out) {
    const Table codeLow = loadTable(t.codeLow), codeHigh = loadTable(t.codeHigh), lengths = loadTable(t.length);
    const std::size_t whole = count / kChunkBytes;
    for (std::size_t c = 0; c < whole; ++c)
        packChunk(codeLow, codeHigh, lengths, bytes + kChunkBytes * c, kAll16, out.bits + 8 * c, out.lengths + 8 * c);
    // All 32 bytes are loaded even for a partial chunk, so they must be readable beyond count; the
    // mask drops the extra ones, as 0x1F does for a rest of 5.
    if (const std::size_t rest = count % kChunkBytes; rest != 0)
        packChunk(codeLow, codeHigh, lengths, bytes + kChunkBytes * whole, static_cast<__mmask32>((1u << rest) - 1),
                  out.bits + 8 * whole, out.lengths + 8 * whole);
}

QOHOST_AVX512 std::size_t packBeforeRunAvx512(const LiteralTables& t, const std::uint8_t* p, std::size_t most,
                                              PackedLiterals& out) {
    const Table codeLow = loadTable(t.codeLow), codeHigh = loadTable(t.codeHigh), lengths = loadTable(t.length);
    for (std::size_t c = 0; c < most; ++c) {
        const std::uint8_t* q = p + kChunkBytes * c;
        // A lambda is a function of its own, so it carries the target attribute itself for the
        // vector load to be inlined.
        const auto at = [q](int offset) QOHOST_AVX512 { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + offset)); };
        const __m256i before = at(-1), here = at(0), next = at(1), after = at(2);
        // Each compare looks only at the positions the previous one kept, so bit j has the same
        // meaning as byte j in runStarts.
        const __mmask32 starts = _mm256_mask_cmpeq_epi8_mask(
            _mm256_mask_cmpeq_epi8_mask(_mm256_cmpeq_epi8_mask(here, before), next, here), after, next);
        if (starts != 0) {
            const auto rest = static_cast<unsigned>(std::countr_zero(static_cast<std::uint32_t>(starts)));
            // With the run at the chunk's first byte there is nothing to pack, and that chunk's
            // groups stay unwritten.
            if (rest != 0)
                packChunk(codeLow, codeHigh, lengths, q, static_cast<__mmask32>((1u << rest) - 1), out.bits + 8 * c,
                          out.lengths + 8 * c);
            return kChunkBytes * c + rest;
        }
        packChunk(codeLow, codeHigh, lengths, q, kAll16, out.bits + 8 * c, out.lengths + 8 * c);
    }
    return kChunkBytes * most;
}

QOHOST_AVX2 inline __m256i load256(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

QOHOST_AVX2 std::size_t literalsBeforeRunAvx2(const std::uint8_t* p, std::size_t most) {
    for (std::size_t at = 0; at < kChunkBytes * most; at += kChunkBytes) {
        const std::uint8_t* c = p + at;
        const __m256i before = load256(c - 1), here = load256(c), next = load256(c + 1), after = load256(c + 2);
        const __m256i starts = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(here, before), _mm256_cmpeq_epi8(next, here)),
                                                _mm256_cmpeq_epi8(after, next));
        if (const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(starts)); mask != 0)
            return at + static_cast<std::size_t>(std::countr_zero(mask));
    }
    return kChunkBytes * most;
}

}  // namespace

#endif

LiteralsBeforeRunFn bestLiteralsBeforeRun() {
#ifdef QOHOST_PNG_X86_64
    if (__builtin_cpu_supports("avx2")) return literalsBeforeRunAvx2;
#endif
    return literalsBeforeRunPortable;
}

PackBeforeRunFn fastPackBeforeRun() {
#ifdef QOHOST_PNG_X86_64
    // Shares the packer's CPU test, so both AVX-512 functions are offered together or not at all.
    if (fastLiteralPacker() != nullptr) return packBeforeRunAvx512;
#endif
    return nullptr;
}

PackLiteralsFn fastLiteralPacker() {
#ifdef QOHOST_PNG_X86_64
    // All four features are named in the target attribute, so a CPU lacking one could meet an
    // illegal instruction.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
        return packLiteralsAvx512;
#endif
    return nullptr;
}

}  // namespace qohost::png
