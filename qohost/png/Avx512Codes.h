// What the AVX-512 literal coders share: tables of 256 bytes looked up for
// 64 bytes at once, and Huffman codes joined into fours.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

#define QOHOST_AVX512_CODES __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace qohost::png::avx512 {

// Every lane kept: the zero-masking forms, which GCC 12 does not warn about.
constexpr __mmask64 kAll8 = ~__mmask64{0};
constexpr __mmask32 kAll16 = ~__mmask32{0};
constexpr __mmask16 kAll32 = 0xFFFF;
constexpr __mmask8 kAll64 = 0xFF;

struct Table {
    __m512i part[4];
};

QOHOST_AVX512_CODES inline Table loadTable(const std::uint8_t* t) {
    return {{_mm512_load_si512(t), _mm512_load_si512(t + 64), _mm512_load_si512(t + 128), _mm512_load_si512(t + 192)}};
}

// A table of 256 bytes looked up for each byte of index: two permutes of 128
// entries, chosen by the index's top bit.
QOHOST_AVX512_CODES inline __m512i lookup(const Table& t, __m512i index) {
    const __m512i low = _mm512_maskz_permutex2var_epi8(kAll8, t.part[0], index, t.part[1]);
    const __m512i high = _mm512_maskz_permutex2var_epi8(kAll8, t.part[2], index, t.part[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

struct Fours {
    __m512i bits;     // four codes in each 64-bit lane, the first lowest (at most 56 bits)
    __m512i lengths;  // their total length, in the same lane
};

// 32 codes of at most 14 bits, one in each 16-bit lane, and their lengths:
// joined in pairs in 32-bit lanes (the odd code shifted past the even one),
// then in fours in 64-bit lanes the same way.
QOHOST_AVX512_CODES inline Fours joinInFours(__m512i code16, __m512i length16) {
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    const __m512i evenLength = _mm512_and_si512(length16, low16);
    const __m512i pair = _mm512_or_si512(
        _mm512_and_si512(code16, low16),
        _mm512_maskz_sllv_epi32(kAll32, _mm512_maskz_srli_epi32(kAll32, code16, 16), evenLength));
    const __m512i pairLength = _mm512_add_epi32(evenLength, _mm512_maskz_srli_epi32(kAll32, length16, 16));
    const __m512i low32 = _mm512_set1_epi64(0xFFFFFFFF);
    const __m512i evenPairLength = _mm512_and_si512(pairLength, low32);
    const __m512i four = _mm512_or_si512(
        _mm512_and_si512(pair, low32),
        _mm512_maskz_sllv_epi64(kAll64, _mm512_maskz_srli_epi64(kAll64, pair, 32), evenPairLength));
    return {four, _mm512_add_epi64(evenPairLength, _mm512_maskz_srli_epi64(kAll64, pairLength, 32))};
}

}  // namespace qohost::png::avx512

#endif
