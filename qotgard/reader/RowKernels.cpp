// SSE2, SSSE3 and AVX2 forms of the conversions, used only where the processor has
// them; each gives the bytes of its portable loop in RowConvert.h.
#include "RowKernels.h"

#include "RowConvert.h"

#include <algorithm>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QO_X86_KERNELS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace qotgard {

namespace {

#if QO_X86_KERNELS

// Eight 5-5-5 pixels at a time in 16-bit lanes: c * 1053 >> 7 is expand5[c].
__attribute__((target("sse2"))) void sse2Convert16(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    const __m128i five = _mm_set1_epi16(31), k = _mm_set1_epi16(1053), opaque = _mm_set1_epi16(static_cast<short>(0xFF00));
    std::uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
        const __m128i r = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(v, 10), five), k), 7);
        const __m128i g = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(v, 5), five), k), 7);
        const __m128i b = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(v, five), k), 7);
        const __m128i rg = _mm_or_si128(r, _mm_slli_epi16(g, 8));
        const __m128i ba = _mm_or_si128(b, opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_unpacklo_epi16(rg, ba));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16), _mm_unpackhi_epi16(rg, ba));
    }
    convert16(in + 2 * i, out + 4 * i, n - i);
}

// Four pixels per shuffle; a 16-byte load covers them with 4 bytes to spare,
// so the loop stops while 6 pixels remain and the rest goes the portable way.
__attribute__((target("ssse3"))) void ssse3Convert24(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::uint32_t i = 0;
    for (; i + 6 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_or_si128(_mm_shuffle_epi8(v, order), opaque));
    }
    convert24(in + 3 * i, out + 4 * i, n - i);
}

__attribute__((target("ssse3"))) void ssse3Convert32(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    std::uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_shuffle_epi8(a, order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16), _mm_shuffle_epi8(b, order));
    }
    convert32(in + 4 * i, out + 4 * i, n - i);
}

// Pixels to convert the portable way first, so that the wide stores that
// follow start on a 32-byte boundary and do not straddle cache lines.
std::uint32_t pixelsToAlign(const std::uint8_t* out, std::uint32_t n) {
    const auto misalign = reinterpret_cast<std::uintptr_t>(out) % 32;
    if (misalign % 4 != 0) return 0;
    return std::min<std::uint32_t>(n, static_cast<std::uint32_t>((32 - misalign) % 32 / 4));
}

// Sixteen pixels from one load: mulhi(c * 32, 16848) is c * 1053 >> 7, that is
// expand5[c], for each 5-bit channel c.
__attribute__((target("avx2"))) void avx2Convert16(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    const std::uint32_t head = pixelsToAlign(out, n);
    convert16(in, out, head);
    const __m256i k = _mm256_set1_epi16(16848), field = _mm256_set1_epi16(0x03E0);
    const __m256i opaque = _mm256_set1_epi16(static_cast<short>(0xFF00));
    std::uint32_t i = head;
    for (; i + 16 <= n; i += 16) {
        // Quads in the order 0, 2, 1, 3: the unpacks, which work within
        // 128-bit halves, then give the pixels in order.
        const __m256i v =
            _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i)), 0xD8);
        const __m256i r = _mm256_mulhi_epu16(_mm256_and_si256(_mm256_srli_epi16(v, 5), field), k);
        const __m256i g = _mm256_mulhi_epu16(_mm256_and_si256(v, field), k);
        const __m256i b = _mm256_mulhi_epu16(_mm256_and_si256(_mm256_slli_epi16(v, 5), field), k);
        const __m256i rg = _mm256_or_si256(r, _mm256_slli_epi16(g, 8));
        const __m256i ba = _mm256_or_si256(b, opaque);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), _mm256_unpacklo_epi16(rg, ba));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i + 32), _mm256_unpackhi_epi16(rg, ba));
    }
    // Upper halves cleared before SSE code runs: GCC leaves this out on some
    // paths of 32-bit builds, and the switch then stalls on Intel processors.
    _mm256_zeroupper();
    sse2Convert16(in + 2 * i, out + 4 * i, n - i);
}

// Eight pixels: two 16-byte loads 12 bytes apart, one per half.
__attribute__((target("avx2"))) void avx2Convert24(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    const std::uint32_t head = pixelsToAlign(out, n);
    convert24(in, out, head);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1,  //
                                           2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::uint32_t i = head;
    for (; i + 10 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i + 12));
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), _mm256_or_si256(_mm256_shuffle_epi8(v, order), opaque));
    }
    _mm256_zeroupper();
    ssse3Convert24(in + 3 * i, out + 4 * i, n - i);
}

__attribute__((target("avx2"))) void avx2Convert32(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    const std::uint32_t head = pixelsToAlign(out, n);
    convert32(in, out, head);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,  //
                                           2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    std::uint32_t i = head;
    for (; i + 16 <= n; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), _mm256_shuffle_epi8(a, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i + 32), _mm256_shuffle_epi8(b, order));
    }
    _mm256_zeroupper();
    ssse3Convert32(in + 4 * i, out + 4 * i, n - i);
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

// AVX2 needs the processor's support and the system's saving of its registers.
bool hasAvx2(unsigned leaf1Ecx) {
    constexpr unsigned osxsave = 1u << 27, avx = 1u << 28;
    if ((leaf1Ecx & (osxsave | avx)) != (osxsave | avx)) return false;
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) != 6) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0;
}

#endif

template <void (*Loop)(const std::uint8_t*, std::uint8_t*, std::uint32_t)>
void tableless(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count, const void*) {
    Loop(in, out, count);
}

void paletteRgba(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count, const void* table) {
    convertPaletteRgba(in, out, count, static_cast<const std::uint32_t*>(table));
}

}  // namespace

ConvertFn portableKernel(Conversion conversion) {
    switch (conversion) {
        case Conversion::Copy: return tableless<convert8>;
        case Conversion::Rgb555: return tableless<convert16>;
        case Conversion::Bgr24: return tableless<convert24>;
        case Conversion::Bgra32: return tableless<convert32>;
        case Conversion::GreyAlpha: return tableless<convertGreyAlpha>;
        case Conversion::PaletteRgba: return paletteRgba;
    }
    return nullptr;
}

ConvertFn chooseKernel(Conversion conversion) {
#if QO_X86_KERNELS
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) != 0) {
        const bool sse2 = (d & bit_SSE2) != 0, ssse3 = (c & bit_SSSE3) != 0;
        const bool avx2 = sse2 && ssse3 && hasAvx2(c);
        switch (conversion) {
            case Conversion::Copy: break;
            case Conversion::Rgb555:
                if (avx2) return tableless<avx2Convert16>;
                if (sse2) return tableless<sse2Convert16>;
                break;
            case Conversion::Bgr24:
                if (avx2) return tableless<avx2Convert24>;
                if (ssse3) return tableless<ssse3Convert24>;
                break;
            case Conversion::Bgra32:
                if (avx2) return tableless<avx2Convert32>;
                if (ssse3) return tableless<ssse3Convert32>;
                break;
            case Conversion::GreyAlpha:
                if (ssse3) return tableless<ssse3ConvertGreyAlpha>;
                break;
            case Conversion::PaletteRgba: break;
        }
    }
#endif
    return portableKernel(conversion);
}

}  // namespace qotgard
