// Sixteen stored pixels of 2, 3 or 4 bytes to output pixels in AVX-512 byte
// permutes, for the row conversions and the run-length packet loops alike.
// Included only by x86-64 builds that have the compiler's intrinsics.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "RowConvert.h"

#define QO_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace qotgard::avx512 {

// The R, G and B bytes of each output pixel come from a byte permute; the
// alpha bytes keep the permute's source.
inline constexpr std::uint64_t kColourBytes = 0x7777777777777777u;

// For each output pixel, its file pixel's blue, green and red bytes.
inline constexpr std::array<std::uint8_t, 64> kBgr24Order = [] {
    std::array<std::uint8_t, 64> t{};
    for (unsigned k = 0; k < 16; ++k) {
        t[4 * k] = static_cast<std::uint8_t>(3 * k + 2);
        t[4 * k + 1] = static_cast<std::uint8_t>(3 * k + 1);
        t[4 * k + 2] = static_cast<std::uint8_t>(3 * k);
    }
    return t;
}();

// Bytes 0 and 2 of each pixel swapped, within each 16-byte lane.
inline constexpr std::array<std::uint8_t, 64> kBgra32Order = [] {
    std::array<std::uint8_t, 64> t{};
    for (unsigned i = 0; i < 64; ++i) t[i] = static_cast<std::uint8_t>((i % 16) ^ ((i % 4) == 1 || (i % 4) == 3 ? 0 : 2));
    return t;
}();

// expand5 in both halves of a 64-byte permute table: indices whose bit 5 is
// not a channel bit find the same value.
inline constexpr std::array<std::uint8_t, 64> kExpand5Twice = [] {
    std::array<std::uint8_t, 64> t{};
    for (unsigned i = 0; i < 64; ++i) t[i] = expand5[i & 31];
    return t;
}();

// For each output pixel, its grey byte three times, then its alpha byte.
inline constexpr std::array<std::uint8_t, 64> kGreyAlphaOrder = [] {
    std::array<std::uint8_t, 64> t{};
    for (unsigned i = 0; i < 64; ++i) t[i] = static_cast<std::uint8_t>(2 * (i / 4) + (i % 4 == 3 ? 1 : 0));
    return t;
}();

QO_AVX512 inline __m512i loadTable(const std::array<std::uint8_t, 64>& t) { return _mm512_loadu_si512(t.data()); }

// Sixteen B, G, R pixels (48 bytes; v holds them in its low bytes) to opaque output pixels.
QO_AVX512 inline __m512i bgr24x16(__m512i v, __m512i order) {
    return _mm512_mask_permutexvar_epi8(_mm512_set1_epi8(-1), kColourBytes, order, v);
}

// Sixteen B, G, R, A pixels to R, G, B, A.
QO_AVX512 inline __m512i bgra32x16(__m512i v, __m512i order) { return _mm512_shuffle_epi8(v, order); }

// Sixteen 5-5-5 pixels, zero-extended to 32-bit lanes, two to a 64-bit lane:
// the multishift takes the 8 bits from bit 10 (red), 5 (green) and 0 (blue)
// of each, which hold the channel in their low 5 bits, and the table lookup
// ignores the bits above (its index has 6 bits; bit 5 finds the same value,
// bits 6 and 7 are not used).
QO_AVX512 inline __m512i widen16x16(__m512i v, __m512i table) {
    const __m512i fields = _mm512_set1_epi64(static_cast<long long>(0x2020252A0000050Aull));
    return _mm512_mask_permutexvar_epi8(_mm512_set1_epi8(-1), kColourBytes, _mm512_maskz_multishift_epi64_epi8(~std::uint64_t{0}, fields, v), table);
}

// Sixteen grey, alpha pixels (32 bytes; v holds them in its low bytes) to output pixels.
QO_AVX512 inline __m512i greyAlpha16(__m512i v, __m512i order) { return _mm512_maskz_permutexvar_epi8(~std::uint64_t{0}, order, v); }

}  // namespace qotgard::avx512
