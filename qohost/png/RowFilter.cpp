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

// Paeth's prediction for 16 bytes, in 16-bit lanes.
__attribute__((target("avx2"))) inline __m128i paeth16(__m128i a8, __m128i b8, __m128i c8) {
    const __m256i a = _mm256_cvtepu8_epi16(a8), b = _mm256_cvtepu8_epi16(b8), c = _mm256_cvtepu8_epi16(c8);
    const __m256i bc = _mm256_sub_epi16(b, c), ac = _mm256_sub_epi16(a, c);
    const __m256i pa = _mm256_abs_epi16(bc), pb = _mm256_abs_epi16(ac), pc = _mm256_abs_epi16(_mm256_add_epi16(bc, ac));
    // pa <= min(pb, pc) picks a; else pb <= pc picks b; else c.
    const __m256i takeA = _mm256_cmpeq_epi16(_mm256_min_epi16(pa, _mm256_min_epi16(pb, pc)), pa);
    const __m256i takeB = _mm256_cmpeq_epi16(_mm256_min_epi16(pb, pc), pb);
    const __m256i p = _mm256_blendv_epi8(_mm256_blendv_epi8(c, b, takeB), a, takeA);
    const __m256i packed = _mm256_packus_epi16(p, p);  // lanes: p0..7 p0..7 | p8..15 p8..15
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));
}

__attribute__((target("avx2"))) inline __m128i load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("avx2"))) inline std::uint64_t total(__m128i v) {
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)) + static_cast<std::uint64_t>(_mm_extract_epi64(v, 1));
}

__attribute__((target("avx2"))) void applyAvx2(FilterType type, const std::uint8_t* row, const std::uint8_t* prev,
                                               std::size_t n, unsigned bpp, std::uint8_t* out) {
    if (type == FilterType::Average || n < bpp + 16) return applyPortable(type, row, prev, n, bpp, out);
    applyPortable(type, row, prev, bpp, bpp, out);
    std::size_t i = bpp;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = load16(row + i);
        __m128i predicted;
        switch (type) {
            case FilterType::Sub: predicted = load16(row + i - bpp); break;
            case FilterType::Up: predicted = load16(prev + i); break;
            case FilterType::Paeth: predicted = paeth16(load16(row + i - bpp), load16(prev + i), load16(prev + i - bpp)); break;
            default: predicted = _mm_setzero_si128(); break;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(x, predicted));
    }
    for (; i < n; ++i) {
        const int a = row[i - bpp], b = prev[i], c = prev[i - bpp];
        const int predicted = type == FilterType::Sub ? a : type == FilterType::Up ? b
                              : type == FilterType::Paeth ? paethPredictor(a, b, c) : 0;
        out[i] = static_cast<std::uint8_t>(row[i] - predicted);
    }
}

// The magnitudes of v's bytes summed, but for those that repeat the two bytes before them in v.
__attribute__((target("avx2"))) inline __m128i magnitudesBetweenRepeats(__m128i v) {
    const __m128i repeats = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(v, _mm_slli_si128(v, 1)), _mm_cmpeq_epi8(v, _mm_slli_si128(v, 2))),
                                          _mm_setr_epi8(0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    return _mm_sad_epu8(_mm_andnot_si128(repeats, _mm_abs_epi8(v)), _mm_setzero_si128());
}

__attribute__((target("avx2"))) void costsAvx2(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
                                               unsigned bpp, std::uint64_t out[4]) {
    if (n < bpp + 16) return costsPortable(row, prev, n, bpp, out);
    out[0] = out[1] = out[2] = out[3] = 0;
    costsOfBytes(row, prev, 0, bpp, bpp, out);
    __m128i none = _mm_setzero_si128(), sub = none, up = none, paeth = none;
    std::size_t i = bpp;
    for (; i + 16 <= n; i += 32) {
        const __m128i x = load16(row + i), a = load16(row + i - bpp), b = load16(prev + i), c = load16(prev + i - bpp);
        none = _mm_add_epi64(none, magnitudesBetweenRepeats(x));
        sub = _mm_add_epi64(sub, magnitudesBetweenRepeats(_mm_sub_epi8(x, a)));
        up = _mm_add_epi64(up, magnitudesBetweenRepeats(_mm_sub_epi8(x, b)));
        paeth = _mm_add_epi64(paeth, magnitudesBetweenRepeats(_mm_sub_epi8(x, paeth16(a, b, c))));
    }
    out[0] += total(none), out[1] += total(sub), out[2] += total(up), out[3] += total(paeth);
    // A piece cut short by the row's end.
    if (i < n) costsOfBytes(row, prev, i, n, bpp, out);
}

#endif

}  // namespace

FilterKernels portableFilterKernels() { return {applyPortable, costsPortable}; }

FilterKernels bestFilterKernels() {
#ifdef QOHOST_PNG_X86
    if (__builtin_cpu_supports("avx2")) return {applyAvx2, costsAvx2};
#endif
    return portableFilterKernels();
}

FilterType filterRow(const FilterKernels& k, FilterSet set, const std::uint8_t* row, const std::uint8_t* prev,
                     std::size_t n, unsigned bpp, std::uint8_t* out) {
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
