#include "RowFilter.h"

#include <algorithm>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QOHOST_PNG_X86 1
#endif

namespace qohost::png {

namespace {

inline std::uint8_t paethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

inline unsigned magnitude(std::uint8_t v) { return v < 128 ? v : 256u - v; }

void applyPortable(FilterType type, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, unsigned bpp,
                   std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
        int predicted = 0;
        switch (type) {
            case FilterType::None: predicted = 0; break;
            case FilterType::Sub: predicted = a; break;
            case FilterType::Up: predicted = b; break;
            case FilterType::Average: predicted = (a + b) / 2; break;
            case FilterType::Paeth: predicted = paethPredictor(a, b, c); break;
        }
        out[i] = static_cast<std::uint8_t>(row[i] - predicted);
    }
}

// The estimate looks at the first pixel and every other piece of 16 bytes
// after it: half the work, and the choice comes out the same on nearly
// every row.

// A byte that repeats the two before it in its piece costs nothing: runs
// are what the deflate stream codes best (a gradient whose Paeth bytes
// jump where its values wrap has smaller magnitudes than its constant Sub
// bytes, and packs far worse).
inline bool followsTwoInPiece(std::size_t i, unsigned bpp) { return i > bpp + 1 && ((i - bpp) & 15) >= 2; }

// Byte i of the row under None, Sub, Up and Paeth.
inline void filteredAt(const std::uint8_t* row, const std::uint8_t* prev, std::size_t i, unsigned bpp,
                       std::uint8_t f[4]) {
    const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
    f[0] = row[i];
    f[1] = static_cast<std::uint8_t>(row[i] - a);
    f[2] = static_cast<std::uint8_t>(row[i] - b);
    f[3] = static_cast<std::uint8_t>(row[i] - paethPredictor(a, b, c));
}

// Bytes from to n - 1 of one piece (or of the first pixel), into out.
void costsOfBytes(const std::uint8_t* row, const std::uint8_t* prev, std::size_t from, std::size_t n, unsigned bpp,
                  std::uint64_t out[4]) {
    std::uint8_t last[4] = {}, beforeLast[4] = {};
    for (std::size_t i = from; i < n; ++i) {
        std::uint8_t f[4];
        filteredAt(row, prev, i, bpp, f);
        const bool follows = i > from + 1 && followsTwoInPiece(i, bpp);
        for (int t = 0; t < 4; ++t) {
            if (!(follows && f[t] == last[t] && f[t] == beforeLast[t])) out[t] += magnitude(f[t]);
            beforeLast[t] = last[t];
            last[t] = f[t];
        }
    }
}

void costsPortable(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, unsigned bpp,
                   std::uint64_t out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    costsOfBytes(row, prev, 0, std::min<std::size_t>(bpp, n), bpp, out);
    for (std::size_t piece = bpp; piece < n; piece += 32) costsOfBytes(row, prev, piece, std::min(n, piece + 16), bpp, out);
}

#ifdef QOHOST_PNG_X86

// Paeth's prediction for 32 bytes, in bytes. pa = |b - c| and pb = |a - c|
// fit a byte; pc = |(b - c) + (a - c)| is pa + pb where the two differences
// have the same sign, which may saturate at 255 without changing an outcome
// (pc stays at least pa and pb), and |pa - pb| where they differ.
__attribute__((target("avx2"))) inline __m256i paeth32(__m256i a, __m256i b, __m256i c) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bOverC = _mm256_subs_epu8(b, c), cOverB = _mm256_subs_epu8(c, b);
    const __m256i aOverC = _mm256_subs_epu8(a, c), cOverA = _mm256_subs_epu8(c, a);
    const __m256i pa = _mm256_or_si256(bOverC, cOverB), pb = _mm256_or_si256(aOverC, cOverA);
    const __m256i signsDiffer = _mm256_xor_si256(_mm256_cmpeq_epi8(cOverB, zero), _mm256_cmpeq_epi8(cOverA, zero));
    const __m256i apart = _mm256_or_si256(_mm256_subs_epu8(pa, pb), _mm256_subs_epu8(pb, pa));
    const __m256i pc = _mm256_blendv_epi8(_mm256_adds_epu8(pa, pb), apart, signsDiffer);
    // pa <= min(pb, pc) picks a; else pb <= pc picks b; else c.
    const __m256i pbc = _mm256_min_epu8(pb, pc);
    const __m256i takeA = _mm256_cmpeq_epi8(_mm256_min_epu8(pa, pbc), pa);
    const __m256i takeB = _mm256_cmpeq_epi8(pbc, pb);
    return _mm256_blendv_epi8(_mm256_blendv_epi8(c, b, takeB), a, takeA);
}

__attribute__((target("avx2"))) inline __m256i load32(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The 16 bytes at p and the 16 at p + 32: two of the pieces the estimate looks at.
__attribute__((target("avx2"))) inline __m256i loadPieces(const std::uint8_t* p) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), 1);
}

// Bytes from i on (i >= bpp), 32 at a time, the rest one at a time.
__attribute__((target("avx2"))) void applyAvx2From(FilterType type, const std::uint8_t* row, const std::uint8_t* prev,
                                                   std::size_t n, unsigned bpp, std::uint8_t* out, std::size_t i) {
    for (; i + 32 <= n; i += 32) {
        const __m256i x = load32(row + i);
        __m256i predicted;
        switch (type) {
            case FilterType::Sub: predicted = load32(row + i - bpp); break;
            case FilterType::Up: predicted = load32(prev + i); break;
            case FilterType::Paeth: predicted = paeth32(load32(row + i - bpp), load32(prev + i), load32(prev + i - bpp)); break;
            default: predicted = _mm256_setzero_si256(); break;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_sub_epi8(x, predicted));
    }
    for (; i < n; ++i) {
        const int a = row[i - bpp], b = prev[i], c = prev[i - bpp];
        const int predicted = type == FilterType::Sub ? a : type == FilterType::Up ? b
                              : type == FilterType::Paeth ? paethPredictor(a, b, c) : 0;
        out[i] = static_cast<std::uint8_t>(row[i] - predicted);
    }
}

__attribute__((target("avx2"))) void applyAvx2(FilterType type, const std::uint8_t* row, const std::uint8_t* prev,
                                               std::size_t n, unsigned bpp, std::uint8_t* out) {
    if (type == FilterType::Average || n < bpp + 32) return applyPortable(type, row, prev, n, bpp, out);
    applyPortable(type, row, prev, bpp, bpp, out);
    applyAvx2From(type, row, prev, n, bpp, out, bpp);
}

// The magnitudes of v's bytes summed, but for those that repeat the two
// bytes before them in their piece (each 128-bit half is one piece).
__attribute__((target("avx2"))) inline __m256i magnitudesBetweenRepeats(__m256i v) {
    const __m256i inPiece = _mm256_setr_epi8(0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                             0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    // Equal to the one before it, which equals the one before that.
    const __m256i equalsLast = _mm256_cmpeq_epi8(v, _mm256_slli_si256(v, 1));
    const __m256i repeats = _mm256_and_si256(_mm256_and_si256(equalsLast, _mm256_slli_si256(equalsLast, 1)), inPiece);
    return _mm256_sad_epu8(_mm256_andnot_si256(repeats, _mm256_abs_epi8(v)), _mm256_setzero_si256());
}

__attribute__((target("avx2"))) inline std::uint64_t total(__m256i v) {
    const __m128i t = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(t)) + static_cast<std::uint64_t>(_mm_extract_epi64(t, 1));
}

// The pieces from byte i on (i >= bpp; a piece starts there), added to out.
__attribute__((target("avx2"))) void costsAvx2From(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
                                                   unsigned bpp, std::size_t i, std::uint64_t out[4]) {
    __m256i none = _mm256_setzero_si256(), sub = none, up = none, paeth = none;
    // Two pieces at a time, 32 bytes apart.
    for (; i + 48 <= n; i += 64) {
        const __m256i x = loadPieces(row + i), a = loadPieces(row + i - bpp), b = loadPieces(prev + i),
                      c = loadPieces(prev + i - bpp);
        none = _mm256_add_epi64(none, magnitudesBetweenRepeats(x));
        sub = _mm256_add_epi64(sub, magnitudesBetweenRepeats(_mm256_sub_epi8(x, a)));
        up = _mm256_add_epi64(up, magnitudesBetweenRepeats(_mm256_sub_epi8(x, b)));
        paeth = _mm256_add_epi64(paeth, magnitudesBetweenRepeats(_mm256_sub_epi8(x, paeth32(a, b, c))));
    }
    out[0] += total(none), out[1] += total(sub), out[2] += total(up), out[3] += total(paeth);
    // The pieces left, the last perhaps cut short by the row's end.
    for (; i < n; i += 32) costsOfBytes(row, prev, i, std::min(n, i + 16), bpp, out);
}

__attribute__((target("avx2"))) void costsAvx2(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
                                               unsigned bpp, std::uint64_t out[4]) {
    if (n < bpp + 48) return costsPortable(row, prev, n, bpp, out);
    out[0] = out[1] = out[2] = out[3] = 0;
    costsOfBytes(row, prev, 0, bpp, bpp, out);
    costsAvx2From(row, prev, n, bpp, bpp, out);
}

// AVX-512: twice the bytes a step, and masks where AVX2 blends.
#define QOHOST_AVX512BW __attribute__((target("avx512f,avx512bw")))

QOHOST_AVX512BW inline __m512i paeth64(__m512i a, __m512i b, __m512i c) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i bOverC = _mm512_subs_epu8(b, c), cOverB = _mm512_subs_epu8(c, b);
    const __m512i aOverC = _mm512_subs_epu8(a, c), cOverA = _mm512_subs_epu8(c, a);
    const __m512i pa = _mm512_or_si512(bOverC, cOverB), pb = _mm512_or_si512(aOverC, cOverA);
    const __mmask64 signsDiffer = _mm512_cmpeq_epi8_mask(cOverB, zero) ^ _mm512_cmpeq_epi8_mask(cOverA, zero);
    const __m512i apart = _mm512_or_si512(_mm512_subs_epu8(pa, pb), _mm512_subs_epu8(pb, pa));
    const __m512i pc = _mm512_mask_blend_epi8(signsDiffer, _mm512_adds_epu8(pa, pb), apart);
    const __m512i pbc = _mm512_min_epu8(pb, pc);
    const __mmask64 takeA = _mm512_cmple_epu8_mask(pa, pbc), takeB = _mm512_cmpeq_epi8_mask(pbc, pb);
    return _mm512_mask_blend_epi8(takeA, _mm512_mask_blend_epi8(takeB, c, b), a);
}

QOHOST_AVX512BW void applyAvx512(FilterType type, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
                                 unsigned bpp, std::uint8_t* out) {
    if (type == FilterType::Average || n < bpp + 64) return applyAvx2(type, row, prev, n, bpp, out);
    applyPortable(type, row, prev, bpp, bpp, out);
    std::size_t i = bpp;
    for (; i + 64 <= n; i += 64) {
        const __m512i x = _mm512_loadu_si512(row + i);
        __m512i predicted;
        switch (type) {
            case FilterType::Sub: predicted = _mm512_loadu_si512(row + i - bpp); break;
            case FilterType::Up: predicted = _mm512_loadu_si512(prev + i); break;
            case FilterType::Paeth:
                predicted = paeth64(_mm512_loadu_si512(row + i - bpp), _mm512_loadu_si512(prev + i),
                                    _mm512_loadu_si512(prev + i - bpp));
                break;
            default: predicted = _mm512_setzero_si512(); break;
        }
        _mm512_storeu_si512(out + i, _mm512_sub_epi8(x, predicted));
    }
    applyAvx2From(type, row, prev, n, bpp, out, i);
}

// Four pieces: the 16 bytes at p, p + 32, p + 64 and p + 96 (no byte past p + 112 is read).
QOHOST_AVX512BW inline __m512i loadFourPieces(const std::uint8_t* p) {
    const __m512i low = _mm512_loadu_si512(p), high = _mm512_maskz_loadu_epi8((std::uint64_t{1} << 48) - 1, p + 64);
    return _mm512_maskz_shuffle_i64x2(0xFF, low, high, _MM_SHUFFLE(2, 0, 2, 0));  // the maskless form warns in GCC 12
}

// As magnitudesBetweenRepeats, each 128-bit lane one piece. A byte equal to
// the one before it, which equals the one before that, equals both.
QOHOST_AVX512BW inline __m512i magnitudesBetweenRepeats64(__m512i v) {
    constexpr __mmask64 kInPiece = 0xFFFCFFFCFFFCFFFCull;
    const __mmask64 equalsLast = _mm512_cmpeq_epi8_mask(v, _mm512_bslli_epi128(v, 1));
    const __mmask64 repeats = equalsLast & equalsLast << 1 & kInPiece;
    return _mm512_sad_epu8(_mm512_maskz_abs_epi8(~repeats, v), _mm512_setzero_si512());
}

QOHOST_AVX512BW inline std::uint64_t total64(__m512i v) {
    alignas(64) std::uint64_t lanes[8];
    _mm512_store_si512(lanes, v);
    std::uint64_t sum = 0;
    for (const std::uint64_t lane : lanes) sum += lane;
    return sum;
}

QOHOST_AVX512BW void costsAvx512(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, unsigned bpp,
                                 std::uint64_t out[4]) {
    if (n < bpp + 112) return costsAvx2(row, prev, n, bpp, out);
    out[0] = out[1] = out[2] = out[3] = 0;
    costsOfBytes(row, prev, 0, bpp, bpp, out);
    __m512i none = _mm512_setzero_si512(), sub = none, up = none, paeth = none;
    std::size_t i = bpp;
    for (; i + 112 <= n; i += 128) {
        const __m512i x = loadFourPieces(row + i), a = loadFourPieces(row + i - bpp), b = loadFourPieces(prev + i),
                      c = loadFourPieces(prev + i - bpp);
        none = _mm512_add_epi64(none, magnitudesBetweenRepeats64(x));
        sub = _mm512_add_epi64(sub, magnitudesBetweenRepeats64(_mm512_sub_epi8(x, a)));
        up = _mm512_add_epi64(up, magnitudesBetweenRepeats64(_mm512_sub_epi8(x, b)));
        paeth = _mm512_add_epi64(paeth, magnitudesBetweenRepeats64(_mm512_sub_epi8(x, paeth64(a, b, c))));
    }
    out[0] += total64(none), out[1] += total64(sub), out[2] += total64(up), out[3] += total64(paeth);
    costsAvx2From(row, prev, n, bpp, i, out);
}

#endif

}  // namespace

FilterKernels portableFilterKernels() { return {applyPortable, costsPortable}; }

std::vector<FilterKernels> filterKernelForms() {
    std::vector<FilterKernels> forms;
#ifdef QOHOST_PNG_X86
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) forms.push_back({applyAvx512, costsAvx512});
    if (__builtin_cpu_supports("avx2")) forms.push_back({applyAvx2, costsAvx2});
#endif
    forms.push_back(portableFilterKernels());
    return forms;
}

FilterKernels bestFilterKernels() { return filterKernelForms().front(); }

FilterType filterRow(const FilterKernels& k, FilterSet set, const std::uint8_t* row, const std::uint8_t* prev,
                     std::size_t n, unsigned bpp, std::uint8_t* out) {
    if (set == FilterSet::Thorough) {
        // Each filter in turn into out + 1, the best kept: None, Sub, Up, Average, Paeth.
        std::uint64_t bestCost = 0;
        unsigned best = 0;
        for (unsigned t = 0; t < 5; ++t) {
            k.apply(static_cast<FilterType>(t), row, prev, n, bpp, out + 1);
            std::uint64_t cost = 0;
            for (std::size_t i = 0; i < n; ++i) cost += magnitude(out[1 + i]);
            if (t == 0 || cost < bestCost) bestCost = cost, best = t;
        }
        const auto type = static_cast<FilterType>(best);
        out[0] = static_cast<std::uint8_t>(type);
        if (best != 4) k.apply(type, row, prev, n, bpp, out + 1);
        return type;
    }
    FilterType type = set == FilterSet::None ? FilterType::None : FilterType::Sub;
    if (set == FilterSet::Adaptive || set == FilterSet::AdaptiveWithNone) {
        std::uint64_t cost[4];
        k.costs(row, prev, n, bpp, cost);
        static constexpr FilterType kTypes[4] = {FilterType::None, FilterType::Sub, FilterType::Up, FilterType::Paeth};
        std::size_t best = 1;
        for (std::size_t t = set == FilterSet::AdaptiveWithNone ? 0 : 1; t < 4; ++t)
            if (cost[t] < cost[best]) best = t;
        type = kTypes[best];
    }
    out[0] = static_cast<std::uint8_t>(type);
    k.apply(type, row, prev, n, bpp, out + 1);
    return type;
}

}  // namespace qohost::png
