// Eight or sixteen stored pixels to output pixels in AVX2 byte shuffles and
// 16-bit multiplies, for the row conversions and the run-length packet loops
// alike. Included only by x86 builds that have the compiler's intrinsics.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "RowConvert.h"

#define QO_AVX2 __attribute__((target("avx2")))

namespace qotgard::avx2 {

// The 5-5-5 arithmetic, in 16-bit lanes. Red and green: mulhi(c * 32, 16848)
// is c * 1053 >> 7, that is expand5[c], for each 5-bit channel c. Blue with
// the opaque alpha above it in one signed multiply: with blue's field at bits
// 7 to 11, the bits above it set and 0x71 below, (x * 4212) >> 16 is
// expand5[b] - 256, whose two bytes are expand5[b] and 0xFF (all 32 values
// are checked below).
inline constexpr int kRedGreenScale = 16848, kBlueScale = 4212;
inline constexpr std::uint16_t kBlueBits = 0xF071;
static_assert([] {
    for (int c = 0; c < 32; ++c) {
        if (((c * 32 * kRedGreenScale) >> 16) != expand5[c]) return false;
        const int x = static_cast<std::int16_t>((c << 7) | kBlueBits);
        if (((x * kBlueScale) >> 16) != expand5[c] - 256) return false;
    }
    return true;
}());

// Sixteen 5-5-5 pixels (32 bytes at in) to sixteen output pixels, the first
// eight in lo.
QO_AVX2 inline void rgb555x16(const std::uint8_t* in, __m256i& lo, __m256i& hi) {
    const __m256i k = _mm256_set1_epi16(kRedGreenScale), field = _mm256_set1_epi16(0x03E0);
    // Quads in the order 0, 2, 1, 3: the unpacks, which work within 128-bit
    // halves, then give the pixels in order.
    const __m256i v = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), 0xD8);
    const __m256i r = _mm256_mulhi_epu16(_mm256_and_si256(_mm256_srli_epi16(v, 5), field), k);
    const __m256i g = _mm256_mulhi_epu16(_mm256_and_si256(v, field), k);
    const __m256i ba = _mm256_mulhi_epi16(_mm256_or_si256(_mm256_slli_epi16(v, 7), _mm256_set1_epi16(static_cast<short>(kBlueBits))),
                                          _mm256_set1_epi16(kBlueScale));
    const __m256i rg = _mm256_or_si256(r, _mm256_slli_epi16(g, 8));
    lo = _mm256_unpacklo_epi16(rg, ba);
    hi = _mm256_unpackhi_epi16(rg, ba);
}

// For each output pixel of four, its stored pixel's blue, green and red bytes
// (in both halves), the alpha byte set by the caller.
QO_AVX2 inline __m256i bgr24Order() {
    return _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1,  //
                            2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
}

// Eight B, G, R pixels from two 16-byte loads, the upper four from `upper`
// bytes on, shuffled by order.
QO_AVX2 inline __m256i bgr24x8(const std::uint8_t* in, std::uint32_t upper, __m256i order) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + upper));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
    return _mm256_or_si256(_mm256_shuffle_epi8(v, order), _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
}

// Bytes 0 and 2 of each pixel swapped.
QO_AVX2 inline __m256i bgra32Order() {
    return _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,  //
                            2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
}

// For each output pixel of four, its grey byte three times and its alpha byte:
// pixels 0 to 3 of sixteen bytes in the lower half, 4 to 7 in the upper one.
QO_AVX2 inline __m256i greyAlphaOrder() {
    return _mm256_setr_epi8(0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7,  //
                            8, 8, 8, 9, 10, 10, 10, 11, 12, 12, 12, 13, 14, 14, 14, 15);
}

// Eight grey, alpha pixels (16 bytes at in) to output pixels.
QO_AVX2 inline __m256i greyAlpha8(const std::uint8_t* in, __m256i order) {
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))), order);
}

}  // namespace qotgard::avx2
