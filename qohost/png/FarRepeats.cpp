#include "FarRepeats.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "LittleEndian.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QOHOST_PNG_X86 1
#endif

namespace qohost::png {

namespace {

constexpr std::uint32_t kHashFactor = 0x9E3779B1u;

std::uint32_t hashOf(const std::uint8_t* p) { return load32(p) * kHashFactor; }

#ifdef QOHOST_PNG_X86

// Eight positions at a time: the 4 bytes from each of p to p + 7 as lanes.
__attribute__((target("avx2"))) std::uint32_t anchorsAvx2(const std::uint8_t* p) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6,  //
                                            4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10);
    const __m256i factor = _mm256_set1_epi32(static_cast<int>(kHashFactor));
    std::uint32_t mask = 0;
    for (unsigned k = 0; k < 32; k += 8) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const __m256i words = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(bytes), spread);
        const __m256i top = _mm256_srli_epi32(_mm256_mullo_epi32(words, factor), 29);
        const __m256i anchor = _mm256_cmpeq_epi32(top, _mm256_setzero_si256());
        mask |= static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(anchor))) << k;
    }
    return mask;
}

#endif

}  // namespace

std::uint32_t anchorsPortable(const std::uint8_t* p) {
    std::uint32_t mask = 0;
    for (unsigned k = 0; k < 32; ++k)
        if ((hashOf(p + k) >> 29) == 0) mask |= 1u << k;
    return mask;
}

AnchorFn bestAnchors() {
#ifdef QOHOST_PNG_X86
    if (__builtin_cpu_supports("avx2")) return anchorsAvx2;
#endif
    return anchorsPortable;
}

// In a window of 36 KiB from the block's middle, the share of bytes that
// long matches from one anchor to an earlier one would cover. Short matches
// are common in smooth pictures too, and there zlib does no better than
// literals and runs; long ones are what pays. A window whose first third
// holds no long match at all is taken as not repeating: photographs show
// none there, and the rest would cost twice as much again.
bool repeatsFarBack(const std::uint8_t* d, std::size_t n) {
    constexpr unsigned kBits = 13;
    constexpr std::size_t kWindow = 36 * 1024, kLongMatch = 32, kMaxMatch = 258;
    static_assert(kWindow < 0xFFFF, "an empty slot must point past the window");
    if (n < 4 * kLongMatch) return false;
    const std::size_t from = n > kWindow ? (n - kWindow) / 2 : 0, to = std::min(n, from + kWindow);
    const AnchorFn anchors = bestAnchors();
    std::uint16_t last[1u << kBits];
    std::fill(std::begin(last), std::end(last), std::uint16_t{0xFFFF});  // offsets from the window's start
    std::size_t covered = 0;
    std::size_t next = from;  // anchors before it lie in a match already counted
    const std::size_t firstThird = from + (to - from) / 3;
    for (std::size_t group = from; group + 2 * kLongMatch <= to; group += 32) {
        if (group >= firstThird && covered == 0) return false;
        for (std::uint32_t mask = anchors(d + group); mask != 0; mask &= mask - 1) {
            const std::size_t i = group + static_cast<std::size_t>(std::countr_zero(mask));
            if (i < next) continue;
            const std::size_t h = (hashOf(d + i) >> (29 - kBits)) & ((1u << kBits) - 1);
            // An empty slot (0xFFFF) points past the window and so at i itself.
            // No branch until the one that is nearly always taken: whether a
            // slot is empty is a coin toss while the table fills.
            const std::size_t at = std::min(from + last[h], i);
            last[h] = static_cast<std::uint16_t>(i - from);
            const std::uint64_t v = load64(d + i);
            const std::uint64_t differs = (load64(d + at) ^ v) | std::uint64_t{at == i} |
                                          std::uint64_t{v == 0x0101010101010101ull * (v & 0xFF)};
            if (differs != 0) continue;
            std::size_t len = 8;
            while (len < kMaxMatch && i + len + 8 <= to && load64(d + at + len) == load64(d + i + len)) len += 8;
            if (len < kLongMatch) continue;
            covered += len;
            next = i + len;
        }
    }
    return covered * 10 > to - from;
}

}  // namespace qohost::png
