// SSE2, SSSE3 and AVX2 forms of the conversions, used only where the processor has
// them; each gives the bytes of its portable loop in RowConvert.h.
#include "RowKernels.h"

#include "CpuFeatures.h"
#include "RowConvert.h"

#include <algorithm>
#include <array>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QO_X86_KERNELS 1
#include <immintrin.h>

#include "Avx2Pixels.h"
#if defined(__x86_64__)
#define QO_AVX512_KERNELS 1
#include "Avx512Pixels.h"
#endif
#endif

namespace qotgard {

namespace {

#if QO_X86_KERNELS

// Every kernel converts whole vectors and ends with one vector placed to end
// exactly at the last pixel, overlapping the one before it; overlapped pixels
// are written twice with the same bytes, and nothing outside [0, n) is read
// or written. Counts below one vector take narrower vectors the same way, so
// short raw packets cost a few instructions, not a scalar loop.
#define QO_INLINE __attribute__((always_inline)) inline

using avx2::kBlueBits;
using avx2::kBlueScale;
using avx2::kRedGreenScale;

// Eight 5-5-5 pixels in 16-bit lanes to two vectors of four output pixels.
__attribute__((target("sse2"))) QO_INLINE void widen16x8(__m128i v, __m128i& lo, __m128i& hi) {
    const __m128i k = _mm_set1_epi16(kRedGreenScale), field = _mm_set1_epi16(0x03E0);
    const __m128i r = _mm_mulhi_epu16(_mm_and_si128(_mm_srli_epi16(v, 5), field), k);
    const __m128i g = _mm_mulhi_epu16(_mm_and_si128(v, field), k);
    const __m128i ba = _mm_mulhi_epi16(_mm_or_si128(_mm_slli_epi16(v, 7), _mm_set1_epi16(static_cast<short>(kBlueBits))),
                                       _mm_set1_epi16(kBlueScale));
    const __m128i rg = _mm_or_si128(r, _mm_slli_epi16(g, 8));
    lo = _mm_unpacklo_epi16(rg, ba);
    hi = _mm_unpackhi_epi16(rg, ba);
}

__attribute__((target("sse2"))) QO_INLINE void convert16x8(const std::uint8_t* in, std::uint8_t* out) {
    __m128i lo, hi;
    widen16x8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), hi);
}

// Fewer than eight pixels: four from an 8-byte load, two from a 4-byte one.
__attribute__((target("sse2"))) QO_INLINE void convert16Short(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    __m128i lo, hi;
    if (n >= 4) {
        widen16x8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)), lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
        widen16x8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 2 * (n - 4))), lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * (n - 4)), lo);
    } else if (n >= 2) {
        std::int32_t a, b;
        std::memcpy(&a, in, 4);
        std::memcpy(&b, in + 2 * (n - 2), 4);
        widen16x8(_mm_cvtsi32_si128(a), lo, hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), lo);
        widen16x8(_mm_cvtsi32_si128(b), lo, hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * (n - 2)), lo);
    } else if (n == 1) {
        storeWord(out, loadWord16(in));
    }
}

__attribute__((target("sse2"))) QO_INLINE void sse2Convert16Body(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    if (n < 8) return convert16Short(in, out, n);
    std::uint32_t i = 0;
    for (; i + 8 <= n; i += 8) convert16x8(in + 2 * i, out + 4 * i);
    if (i < n) convert16x8(in + 2 * (n - 8), out + 4 * (n - 8));
}

__attribute__((target("sse2"))) void sse2Convert16(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    sse2Convert16Body(in, out, n);
}

// Four pixels per shuffle from 16 loaded bytes: the loop stops while 6 pixels
// remain, so that its loads end inside the row; the last four come from the
// row's last 16 bytes, shuffled from 4 bytes further on.
__attribute__((target("ssse3"))) QO_INLINE void convert24x4(const std::uint8_t* in, std::uint8_t* out) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(_mm_shuffle_epi8(v, order), _mm_set1_epi32(static_cast<int>(0xFF000000u))));
}

__attribute__((target("ssse3"))) QO_INLINE void ssse3Convert24Body(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    if (n < 6) return convert24(in, out, n);
    const __m128i lastOrder = _mm_setr_epi8(6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1);
    std::uint32_t i = 0;
    for (; i + 6 <= n; i += 4) convert24x4(in + 3 * i, out + 4 * i);
    // Five left: the four before the last four, as far on as the load may go.
    if (n - i > 4) convert24x4(in + 3 * (n - 6), out + 4 * (n - 6));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * n - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * (n - 4)),
                     _mm_or_si128(_mm_shuffle_epi8(v, lastOrder), _mm_set1_epi32(static_cast<int>(0xFF000000u))));
}

__attribute__((target("ssse3"))) void ssse3Convert24(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    ssse3Convert24Body(in, out, n);
}

__attribute__((target("ssse3"))) QO_INLINE void swap32x4(const std::uint8_t* in, std::uint8_t* out) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), order));
}

__attribute__((target("ssse3"))) QO_INLINE void ssse3Convert32Body(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    if (n < 4) {
        if (n >= 2) {
            const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 4 * (n - 2)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(a, order));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * (n - 2)), _mm_shuffle_epi8(b, order));
        } else if (n == 1) {
            convert32(in, out, 1);
        }
        return;
    }
    std::uint32_t i = 0;
    for (; i + 4 <= n; i += 4) swap32x4(in + 4 * i, out + 4 * i);
    if (i < n) swap32x4(in + 4 * (n - 4), out + 4 * (n - 4));
}

__attribute__((target("ssse3"))) void ssse3Convert32(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    ssse3Convert32Body(in, out, n);
}

// The first pixel from which the wide stores start on a 32-byte boundary (and
// so do not straddle cache lines), or 0 when the row is not 4-byte aligned.
std::uint32_t alignedStart(const std::uint8_t* out) {
    const auto misalign = reinterpret_cast<std::uintptr_t>(out) % 32;
    if (misalign % 4 != 0) return 0;
    return static_cast<std::uint32_t>((32 - misalign) % 32 / 4);
}

// Where the loop over whole vectors of `step` pixels starts once the first
// vector has been stored unaligned at pixel 0.
std::uint32_t loopStart(const std::uint8_t* out, std::uint32_t step) {
    const std::uint32_t a = alignedStart(out);
    return a == 0 ? step : a;
}

// Sixteen pixels from one load, as widen16x8 does eight.
__attribute__((target("avx2"))) QO_INLINE void convert16x16(const std::uint8_t* in, std::uint8_t* out) {
    __m256i lo, hi;
    avx2::rgb555x16(in, lo, hi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), hi);
}

__attribute__((target("avx2"))) void avx2Convert16(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    if (n < 16) return sse2Convert16Body(in, out, n);
    convert16x16(in, out);
    std::uint32_t i = loopStart(out, 16);
    // Two vectors a turn: the loop's own instructions weigh on a body this short.
    for (; i + 32 <= n; i += 32) {
        convert16x16(in + 2 * i, out + 4 * i);
        convert16x16(in + 2 * i + 32, out + 4 * i + 64);
    }
    if (i + 16 <= n) {
        convert16x16(in + 2 * i, out + 4 * i);
        i += 16;
    }
    if (i < n) convert16x16(in + 2 * (n - 16), out + 4 * (n - 16));
    // Upper halves cleared before returning to SSE code: GCC leaves this out
    // on some paths of 32-bit builds, and the switch then stalls on Intel
    // processors.
    _mm256_zeroupper();
}

// Eight pixels from two 16-byte loads, upper bytes from `upper` bytes on.
__attribute__((target("avx2"))) QO_INLINE void convert24x8(const std::uint8_t* in, std::uint8_t* out, std::uint32_t upper,
                                                          __m256i order) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), avx2::bgr24x8(in, upper, order));
}

// Eight pixels from one 32-byte load that starts 4 bytes before them: its
// lower half holds the first four from byte 4 on, its upper half the next four
// from byte 0, so one in-half shuffle places all eight. Needs 4 bytes of the
// row before the pixels and 4 after them.
__attribute__((target("avx2"))) QO_INLINE void convert24x8Straddling(const std::uint8_t* in, std::uint8_t* out, __m256i order) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in - 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_or_si256(_mm256_shuffle_epi8(v, order), _mm256_set1_epi32(static_cast<int>(0xFF000000u))));
}

// The first eight pixels and the ones near the row's end: two 16-byte loads 12
// bytes apart, one per half, each holding four pixels and 4 bytes to spare;
// the last eight take their upper half from the row's last 16 bytes, shuffled
// from 4 bytes further on. The pixels between: one load each eight.
__attribute__((target("avx2"))) void avx2Convert24(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    if (n < 10) return ssse3Convert24Body(in, out, n);
    const __m256i order = avx2::bgr24Order();
    const __m256i lastOrder = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1,  //
                                               6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1);
    const __m256i straddlingOrder = _mm256_setr_epi8(6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1,  //
                                                     2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    convert24x8(in, out, 12, order);
    std::uint32_t i = loopStart(out, 8);
    // Pixel 1 has only 3 bytes before it.
    if (i == 1 && n >= 11) {
        convert24x8(in + 3, out + 4, 12, order);
        i = 9;
    }
    // A straddling load at i reads bytes 3 * i - 4 to 3 * i + 27: i + 10 <= n
    // keeps the last inside the row, and i is 2 or more whenever n >= 11.
    for (; i + 18 <= n; i += 16) {
        convert24x8Straddling(in + 3 * i, out + 4 * i, straddlingOrder);
        convert24x8Straddling(in + 3 * i + 24, out + 4 * i + 32, straddlingOrder);
    }
    if (i + 10 <= n) {
        convert24x8Straddling(in + 3 * i, out + 4 * i, straddlingOrder);
        i += 8;
    }
    if (n - i > 8) convert24x8(in + 3 * (n - 10), out + 4 * (n - 10), 12, order);
    convert24x8(in + 3 * (n - 8), out + 4 * (n - 8), 8, lastOrder);
    _mm256_zeroupper();
}

__attribute__((target("avx2"))) QO_INLINE void swap32x8(const std::uint8_t* in, std::uint8_t* out) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), avx2::bgra32Order()));
}

__attribute__((target("avx2"))) void avx2Convert32(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    if (n < 8) return ssse3Convert32Body(in, out, n);
    swap32x8(in, out);
    std::uint32_t i = loopStart(out, 8);
    for (; i + 16 <= n; i += 16) {
        swap32x8(in + 4 * i, out + 4 * i);
        swap32x8(in + 4 * i + 32, out + 4 * i + 32);
    }
    if (i + 8 <= n) {
        swap32x8(in + 4 * i, out + 4 * i);
        i += 8;
    }
    if (i < n) swap32x8(in + 4 * (n - 8), out + 4 * (n - 8));
    _mm256_zeroupper();
}

// Eight grey + alpha pixels (16 bytes) per two shuffles.
__attribute__((target("ssse3"))) void ssse3ConvertGreyAlpha(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    const __m128i low = _mm_setr_epi8(0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7);
    const __m128i high = _mm_setr_epi8(8, 8, 8, 9, 10, 10, 10, 11, 12, 12, 12, 13, 14, 14, 14, 15);
    std::uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_shuffle_epi8(v, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16), _mm_shuffle_epi8(v, high));
    }
    convertGreyAlpha(in + 2 * i, out + 4 * i, n - i);
}

// Eight grey + alpha pixels per shuffle of a 16-byte load in both halves, the
// last eight ending at the last pixel.
__attribute__((target("avx2"))) void avx2ConvertGreyAlpha(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    if (n < 8) return ssse3ConvertGreyAlpha(in, out, n);
    const __m256i order = avx2::greyAlphaOrder();
    auto eight = [&](std::uint32_t i) __attribute__((target("avx2"))) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * std::size_t{i}), avx2::greyAlpha8(in + 2 * std::size_t{i}, order));
    };
    eight(0);
    std::uint32_t i = loopStart(out, 8);
    for (; i + 8 <= n; i += 8) eight(i);
    if (i < n) eight(n - 8);
    _mm256_zeroupper();
}

#if QO_AVX512_KERNELS
using namespace avx512;

// Where the loop over whole vectors of `step` pixels starts once the first
// vector has been stored unaligned at pixel 0, for 64-byte stores.
std::uint32_t loopStart64(const std::uint8_t* out, std::uint32_t step) {
    const auto misalign = reinterpret_cast<std::uintptr_t>(out) % 64;
    if (misalign % 4 != 0 || misalign == 0) return step;
    return static_cast<std::uint32_t>((64 - misalign) / 4);
}

// AVX-512 with byte permutes: sixteen output pixels per 64-byte store, the
// last sixteen ending at the last pixel as above; counts below sixteen take
// one masked load and one masked store (masked-off bytes are neither read
// nor written).

// For output pixel k of sixteen: red and green from bytes 2k and 2k + 1 of the
// first source, blue from byte 2k of the second (indices from 64 on); the
// other sixteen pixels of 32 from 32 bytes further on.
constexpr std::array<std::uint8_t, 64> interleave555(unsigned half) {
    std::array<std::uint8_t, 64> t{};
    for (unsigned k = 0; k < 16; ++k) {
        t[4 * k] = static_cast<std::uint8_t>(32 * half + 2 * k);
        t[4 * k + 1] = static_cast<std::uint8_t>(32 * half + 2 * k + 1);
        t[4 * k + 2] = static_cast<std::uint8_t>(64 + 32 * half + 2 * k);
    }
    return t;
}
constexpr std::array<std::uint8_t, 64> kInterleave555Low = interleave555(0), kInterleave555High = interleave555(1);

// Thirty-two pixels from one 64-byte load, looked up in their 16-bit lanes:
// red's and green's indices (v >> 10 in the low byte, v << 3 in the high one)
// in one vector, blue's in the pixels themselves (their low byte); then the
// bytes interleaved into output pixels and the alpha set.
QO_AVX512 QO_INLINE void convert16x32(const std::uint8_t* in, std::uint8_t* out, __m512i table, __m512i low, __m512i high) {
    const __m512i v = _mm512_loadu_si512(in);
    const __m512i redGreen = _mm512_mask_mov_epi8(_mm512_srli_epi16(v, 10), 0xAAAAAAAAAAAAAAAAu, _mm512_slli_epi16(v, 3));
    const __m512i a = _mm512_maskz_permutexvar_epi8(~std::uint64_t{0}, redGreen, table);
    const __m512i b = _mm512_maskz_permutexvar_epi8(~std::uint64_t{0}, v, table);
    const __m512i opaque = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    _mm512_storeu_si512(out, _mm512_or_si512(_mm512_maskz_permutex2var_epi8(kColourBytes, a, low, b), opaque));
    _mm512_storeu_si512(out + 64, _mm512_or_si512(_mm512_maskz_permutex2var_epi8(kColourBytes, a, high, b), opaque));
}

QO_AVX512 void avx512Convert16(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    const __m512i table = loadTable(kExpand5Twice);
    if (n < 16) {
        const auto keep = static_cast<__mmask16>((1u << n) - 1);
        const __m512i v = _mm512_maskz_cvtepu16_epi32(keep, _mm256_maskz_loadu_epi16(keep, in));
        _mm512_mask_storeu_epi32(out, keep, widen16x16(v, table));
        return;
    }
    if (n < 32) {
        auto sixteen = [&](std::uint32_t i) QO_AVX512 {
            const __m512i v =
                _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * std::size_t{i})));
            _mm512_storeu_si512(out + 4 * std::size_t{i}, widen16x16(v, table));
        };
        sixteen(0);
        if (n > 16) sixteen(n - 16);
        return;
    }
    const __m512i low = loadTable(kInterleave555Low), high = loadTable(kInterleave555High);
    convert16x32(in, out, table, low, high);
    std::uint32_t i = loopStart64(out, 32);
    for (; i + 32 <= n; i += 32) convert16x32(in + 2 * std::size_t{i}, out + 4 * std::size_t{i}, table, low, high);
    if (i < n) convert16x32(in + 2 * std::size_t{n - 32}, out + 4 * std::size_t{n - 32}, table, low, high);
}

QO_AVX512 void avx512Convert24(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    const __m512i order = loadTable(kBgr24Order);
    if (n < 16) {
        const __m512i v = _mm512_maskz_loadu_epi8((std::uint64_t{1} << (3 * n)) - 1, in);
        _mm512_mask_storeu_epi32(out, static_cast<__mmask16>((1u << n) - 1), bgr24x16(v, order));
        return;
    }
    // 48 bytes loaded for sixteen pixels: no read past the row's last pixel.
    constexpr std::uint64_t kSixteen = (std::uint64_t{1} << 48) - 1;
    auto sixteen = [&](std::uint32_t i) QO_AVX512 {
        const __m512i v = _mm512_maskz_loadu_epi8(kSixteen, in + 3 * std::size_t{i});
        _mm512_storeu_si512(out + 4 * std::size_t{i}, bgr24x16(v, order));
    };
    sixteen(0);
    std::uint32_t i = loopStart64(out, 16);
    for (; i + 16 <= n; i += 16) sixteen(i);
    if (i < n) sixteen(n - 16);
}

QO_AVX512 void avx512Convert32(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    const __m512i order = loadTable(kBgra32Order);
    if (n < 16) {
        const auto keep = static_cast<__mmask16>((1u << n) - 1);
        _mm512_mask_storeu_epi32(out, keep, _mm512_shuffle_epi8(_mm512_maskz_loadu_epi32(keep, in), order));
        return;
    }
    auto sixteen = [&](std::uint32_t i) QO_AVX512 {
        const __m512i v = _mm512_loadu_si512(in + 4 * std::size_t{i});
        _mm512_storeu_si512(out + 4 * std::size_t{i}, _mm512_shuffle_epi8(v, order));
    };
    sixteen(0);
    std::uint32_t i = loopStart64(out, 16);
    for (; i + 16 <= n; i += 16) sixteen(i);
    if (i < n) sixteen(n - 16);
}

QO_AVX512 void avx512ConvertGreyAlpha(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    const __m512i order = loadTable(kGreyAlphaOrder);
    if (n < 16) {
        const auto keep = static_cast<__mmask16>((1u << n) - 1);
        _mm512_mask_storeu_epi32(out, keep, greyAlpha16(_mm512_maskz_loadu_epi16(keep, in), order));
        return;
    }
    auto sixteen = [&](std::uint32_t i) QO_AVX512 {
        const __m512i v = _mm512_maskz_loadu_epi16(0xFFFF, in + 2 * std::size_t{i});
        _mm512_storeu_si512(out + 4 * std::size_t{i}, greyAlpha16(v, order));
    };
    sixteen(0);
    std::uint32_t i = loopStart64(out, 16);
    for (; i + 16 <= n; i += 16) sixteen(i);
    if (i < n) sixteen(n - 16);
}

#undef QO_AVX512
#endif

#undef QO_INLINE

#endif

template <void (*Loop)(const std::uint8_t*, std::uint8_t*, std::uint32_t)>
void tableless(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count, const void*) {
    Loop(in, out, count);
}

// A 5-5-5 form, then each pixel's top bit as its alpha byte: a second pass
// over a row still in cache, in a loop the compiler vectorises.
template <void (*Colours)(const std::uint8_t*, std::uint8_t*, std::uint32_t)>
void withTopBitAlpha(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::uint32_t count, const void*) {
    Colours(in, out, count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t w;
        std::memcpy(&w, out + 4 * i, 4);
        w = (w & littleEndian32(0x00FFFFFFu)) | littleEndian32(topBitAlpha(in + 2 * i));
        std::memcpy(out + 4 * i, &w, 4);
    }
}

void paletteRgba(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count, const void* table) {
    convertPaletteRgba(in, out, count, static_cast<const std::uint32_t*>(table));
}

}  // namespace

ConvertFn portableKernel(Conversion conversion) {
    switch (conversion) {
        case Conversion::Copy: return tableless<convert8>;
        case Conversion::Rgb555: return tableless<convert16>;
        case Conversion::Argb1555: return tableless<convert1555>;
        case Conversion::Bgr24: return tableless<convert24>;
        case Conversion::Bgra32: return tableless<convert32>;
        case Conversion::GreyAlpha: return tableless<convertGreyAlpha>;
        case Conversion::PaletteRgba: return paletteRgba;
        case Conversion::Bits1: return tableless<convertBits1>;
    }
    return nullptr;
}

std::uint32_t kernelForms(Conversion conversion, KernelForm* forms, std::uint32_t capacity) {
    std::uint32_t n = 0;
    auto add = [&](const char* name, ConvertFn convert) {
        if (n < capacity) forms[n++] = {name, convert};
    };
#if QO_X86_KERNELS
    const CpuFeatures cpu = cpuFeatures();
    const bool sse2 = cpu.sse2, ssse3 = cpu.ssse3, avx2 = cpu.avx2, avx512 = cpu.avx512vbmi;
    switch (conversion) {
        case Conversion::Copy: break;
        case Conversion::Rgb555:
#if QO_AVX512_KERNELS
            if (avx512) add("avx512vbmi", tableless<avx512Convert16>);
#endif
            if (avx2) add("avx2", tableless<avx2Convert16>);
            if (sse2) add("sse2", tableless<sse2Convert16>);
            break;
        case Conversion::Argb1555:
#if QO_AVX512_KERNELS
            if (avx512) add("avx512vbmi", withTopBitAlpha<avx512Convert16>);
#endif
            if (avx2) add("avx2", withTopBitAlpha<avx2Convert16>);
            if (sse2) add("sse2", withTopBitAlpha<sse2Convert16>);
            break;
        case Conversion::Bgr24:
#if QO_AVX512_KERNELS
            if (avx512) add("avx512vbmi", tableless<avx512Convert24>);
#endif
            if (avx2) add("avx2", tableless<avx2Convert24>);
            if (ssse3) add("ssse3", tableless<ssse3Convert24>);
            break;
        case Conversion::Bgra32:
#if QO_AVX512_KERNELS
            if (avx512) add("avx512vbmi", tableless<avx512Convert32>);
#endif
            if (avx2) add("avx2", tableless<avx2Convert32>);
            if (ssse3) add("ssse3", tableless<ssse3Convert32>);
            break;
        case Conversion::GreyAlpha:
#if QO_AVX512_KERNELS
            if (avx512) add("avx512vbmi", tableless<avx512ConvertGreyAlpha>);
#endif
            if (avx2) add("avx2", tableless<avx2ConvertGreyAlpha>);
            if (ssse3) add("ssse3", tableless<ssse3ConvertGreyAlpha>);
            break;
        case Conversion::PaletteRgba: break;
        case Conversion::Bits1: break;
    }
    (void)avx512;
#endif
    add("portable", portableKernel(conversion));
    return n;
}

ConvertFn chooseKernel(Conversion conversion) {
    KernelForm fastest{};
    kernelForms(conversion, &fastest, 1);
    return fastest.convert;
}

}  // namespace qotgard
