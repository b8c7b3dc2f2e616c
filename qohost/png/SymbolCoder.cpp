#include "SymbolCoder.h"

#include <algorithm>
#include <bit>

#include "Avx512Codes.h"
#include "LittleEndian.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define QOHOST_PNG_X86_64 1
#endif

namespace qohost::png {

#ifdef QOHOST_PNG_X86_64

namespace {

#define QOHOST_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,bmi,bmi2")))

constexpr std::size_t kStep = 64;
// A step reads from the byte before it to two bytes past it.
constexpr std::size_t kStepReach = kStep + 2;
constexpr unsigned kMaxRun = 258;

using namespace avx512;

QOHOST_AVX512 inline __m512i load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }

struct Step {
    std::uint64_t starts;   // bit j: a run starts at p[j]
    std::uint64_t repeats;  // bit j: p[j] equals p[j - 1]
};

// Reads p[-1] to p[65].
QOHOST_AVX512 inline Step step(const std::uint8_t* p) {
    const __m512i before = load(p - 1), here = load(p), next = load(p + 1), after = load(p + 2);
    const __mmask64 repeats = _mm512_cmpeq_epi8_mask(here, before);
    const __mmask64 starts = _mm512_mask_cmpeq_epi8_mask(_mm512_mask_cmpeq_epi8_mask(repeats, next, here), after, next);
    return {starts, repeats};
}

// How many bytes from p on, at most limit, equal value.
QOHOST_AVX512 inline std::size_t runLength(const std::uint8_t* p, std::size_t limit, std::uint8_t value) {
    const __m512i v = _mm512_set1_epi8(static_cast<char>(value));
    std::size_t n = 0;
    for (; n + kStep <= limit; n += kStep)
        if (const std::uint64_t equal = _mm512_cmpeq_epi8_mask(load(p + n), v); equal != ~std::uint64_t{0})
            return n + static_cast<std::size_t>(std::countr_one(equal));
    if (n == limit) return n;
    // The bytes past limit are not read.
    const __mmask64 valid = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(limit - n));
    const std::uint64_t equal = _mm512_mask_cmpeq_epi8_mask(valid, _mm512_maskz_loadu_epi8(valid, p + n), v);
    return n + static_cast<std::size_t>(std::countr_one(equal));
}

// The split of the bytes from at + offset on, given to the visitor, over
// the steps at d + at, d + at + 64, ... (while at + 66 <= n), at most steps
// of them; at and offset are left where the next step starts. The steps'
// compares do not wait for the split, which only shifts and counts their bits.
template <class Visitor>
QOHOST_AVX512 inline void split(const std::uint8_t* d, std::size_t& at, std::size_t& offset, std::size_t n,
                                std::size_t steps, Visitor& v) {
    for (; steps > 0 && at + kStepReach <= n; --steps, at += kStep, offset -= kStep) {
        const Step s = step(d + at);
        while (offset < kStep) {
            const std::uint64_t startsAhead = s.starts >> offset;
            if (startsAhead == 0) {
                v.literals(d + at + offset, kStep - offset);
                offset = kStep;
                break;
            }
            const auto k = static_cast<std::size_t>(std::countr_zero(startsAhead));
            if (k != 0) v.literals(d + at + offset, k);
            offset += k;
            // A run of three or more: within the step, or on past its end.
            std::size_t run = static_cast<std::size_t>(std::countr_one(s.repeats >> offset));
            if (offset + run == kStep) {
                const std::size_t limit = std::min<std::size_t>(kMaxRun, n - at - offset);
                run += runLength(d + at + kStep, limit - run, d[at + offset - 1]);
            }
            v.run(run);
            offset += run;
        }
    }
}

// Interleaves byte t of a with byte t of b, for t from first on: 16-bit lanes.
QOHOST_AVX512 inline __m512i interleaveIndex(int first) {
    alignas(64) std::uint8_t index[64];
    for (int t = 0; t < 32; ++t) {
        index[2 * t] = static_cast<std::uint8_t>(first + t);
        index[2 * t + 1] = static_cast<std::uint8_t>(64 + first + t);
    }
    return _mm512_load_si512(index);
}

// Codes (16-bit lanes) and their lengths (in the lanes' low bytes) of 32
// bytes in groups of eight, each in a 128-bit lane, the first code lowest:
// bits 0 to 111, and their count in bits 120 to 127.
QOHOST_AVX512 inline __m512i groupsOfEight(__m512i code16, __m512i length16) {
    const Fours fours = joinInFours(code16, length16);
    const __m512i four = fours.bits, fourLength = fours.lengths;
    // Eights in 128-bit lanes: the odd four shifted past the even one, its
    // bits beyond 64 into the odd 64-bit lane (none when the even four is empty).
    const __m512i evenFourLength = _mm512_maskz_unpacklo_epi64(kAll64, fourLength, fourLength);
    const __m512i oddFour = _mm512_maskz_unpackhi_epi64(kAll64, four, four);
    const __m512i low = _mm512_or_si512(four, _mm512_maskz_sllv_epi64(kAll64, oddFour, evenFourLength));
    const __m512i high = _mm512_maskz_srlv_epi64(kAll64, oddFour, _mm512_sub_epi64(_mm512_set1_epi64(64), evenFourLength));
    const __m512i eightLength = _mm512_add_epi64(evenFourLength, _mm512_maskz_unpackhi_epi64(kAll64, fourLength, fourLength));
    constexpr __mmask8 kOdd = 0xAA;
    return _mm512_mask_blend_epi64(kOdd, low, _mm512_or_si512(high, _mm512_maskz_slli_epi64(kAll64, eightLength, 56)));
}

struct BitWriter {
    std::uint64_t buffer;
    unsigned count;
    std::uint8_t* out;

    // At most 56 bits.
    QOHOST_AVX512 void put(std::uint64_t bits, unsigned n) {
        buffer |= bits << count;
        count += n;
        store64(out, buffer);
        out += count >> 3;
        buffer >>= count & ~7u;
        count &= 7;
    }
    // At most 112 bits, low then high: one step for eight codes.
    QOHOST_AVX512 void put(std::uint64_t low, std::uint64_t high, unsigned n) {
        const std::uint64_t first = buffer | low << count;
        const std::uint64_t second = high << count | (low >> 1) >> (63 - count);
        store64(out, first);
        store64(out + 8, second);
        const unsigned total = count + n, whole = total & ~7u;
        out += total >> 3;
        count = total & 7;
        // The bits past total are zero in both words.
        buffer = whole >= 64 ? second >> (whole & 63) : first >> (whole & 63);
    }
    // Four groups of eight codes, as groupsOfEight() makes them.
    QOHOST_AVX512 void putGroups(const std::uint64_t* g) {
        constexpr std::uint64_t kBits = (std::uint64_t{1} << 56) - 1;
        for (int k = 0; k < 8; k += 2) put(g[k], g[k + 1] & kBits, static_cast<unsigned>(g[k + 1] >> 56));
    }
};

// The literals and runs of a few steps, gathered first, then their codes
// packed, then sent: the packing of one stretch of literals does not hold
// up the sending of the one before it.
struct Batch {
    static constexpr std::size_t kSteps = 8;
    // Per step at most 22 stretches of literals, each ended by a run or by the step's end.
    static constexpr std::size_t kMostStretches = kSteps * 22;
    struct Stretch {
        const std::uint8_t* literals;
        std::uint32_t count;  // 0 to 64
        std::uint32_t run;    // the run after them; 0: none
    };
    Stretch stretches[kMostStretches];
    std::size_t size = 0;

    void literals(const std::uint8_t* p, std::size_t k) {
        stretches[size++] = {p, static_cast<std::uint32_t>(k), 0};
    }
    void run(std::size_t length) {
        // After literals, or alone (right after a run, or first in the batch).
        if (size == 0 || stretches[size - 1].run != 0) stretches[size++] = {nullptr, 0, 0};
        stretches[size - 1].run = static_cast<std::uint32_t>(length);
    }
};

struct Packer {
    Table codeLow, codeHigh, lengths;
    __m512i firstHalf, secondHalf;

    // The codes of the k bytes from p (1 to 64) as groupsOfEight() makes them,
    // into g (16 words; 8 where k <= 32); no byte past them is read.
    QOHOST_AVX512 void pack(const std::uint8_t* p, std::size_t k, std::uint64_t* g) const {
        __m512i low, high, length;
        if (k == kStep) {
            const __m512i index = load(p);
            low = lookup(codeLow, index), high = lookup(codeHigh, index), length = lookup(lengths, index);
        } else {
            const __mmask64 keep = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(k));
            const __m512i index = _mm512_maskz_loadu_epi8(keep, p);
            low = _mm512_maskz_mov_epi8(keep, lookup(codeLow, index));
            high = _mm512_maskz_mov_epi8(keep, lookup(codeHigh, index));
            length = _mm512_maskz_mov_epi8(keep, lookup(lengths, index));
        }
        constexpr __mmask64 kLowBytes = 0x5555555555555555ull;
        _mm512_store_si512(g, groupsOfEight(_mm512_maskz_permutex2var_epi8(kAll8, low, firstHalf, high),
                                            _mm512_maskz_permutexvar_epi8(kLowBytes, firstHalf, length)));
        if (k > 32)
            _mm512_store_si512(g + 8, groupsOfEight(_mm512_maskz_permutex2var_epi8(kAll8, low, secondHalf, high),
                                                    _mm512_maskz_permutexvar_epi8(kLowBytes, secondHalf, length)));
    }
};

QOHOST_AVX512 std::size_t codeSymbolsAvx512(const SymbolTables& t, const std::uint8_t* d, std::size_t i,
                                            std::size_t n, BitCursor& bits) {
    const Packer packer{loadTable(t.literals.codeLow), loadTable(t.literals.codeHigh), loadTable(t.literals.length),
                        interleaveIndex(0), interleaveIndex(32)};
    BitWriter w{bits.buffer, bits.count, bits.out};
    Batch batch;
    alignas(64) std::uint64_t groups[Batch::kMostStretches][16];
    std::size_t offset = 0;
    while (i + kStepReach <= n) {
        batch.size = 0;
        split(d, i, offset, n, Batch::kSteps, batch);
        for (std::size_t s = 0; s < batch.size; ++s)
            if (const Batch::Stretch& e = batch.stretches[s]; e.count != 0) packer.pack(e.literals, e.count, groups[s]);
        for (std::size_t s = 0; s < batch.size; ++s) {
            const Batch::Stretch& e = batch.stretches[s];
            if (e.count != 0) w.putGroups(groups[s]);
            if (e.count > 32) w.putGroups(groups[s] + 8);
            if (e.run != 0) {
                const std::uint32_t r = t.runs[e.run];
                w.put(r & 0xFFFFFF, r >> 24);
            }
        }
    }
    bits.buffer = w.buffer, bits.count = w.count, bits.out = w.out;
    return i + offset;
}

struct Counter {
    SymbolCounts& counts;
    void literals(const std::uint8_t* p, std::size_t k) {
        // Eight tables, so that repeated bytes seldom wait on one counter.
        auto& lanes = counts.literals;
        std::size_t j = 0;
        for (; j + 8 <= k; j += 8)
            for (unsigned l = 0; l < 8; ++l) ++lanes[l][p[j + l]];
        for (; j < k; ++j) ++lanes[0][p[j]];
    }
    void run(std::size_t length) { ++counts.runs[length]; }
};

QOHOST_AVX512 std::size_t countSymbolsAvx512(const std::uint8_t* d, std::size_t i, std::size_t n,
                                             SymbolCounts& counts) {
    Counter c{counts};
    std::size_t offset = 0;
    split(d, i, offset, n, ~std::size_t{0}, c);
    return i + offset;
}

bool hasAvx512Vbmi() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

}  // namespace

#endif

CodeSymbolsFn fastSymbolCoder() {
#ifdef QOHOST_PNG_X86_64
    if (hasAvx512Vbmi()) return codeSymbolsAvx512;
#endif
    return nullptr;
}

CountSymbolsFn fastSymbolCounter() {
#ifdef QOHOST_PNG_X86_64
    if (hasAvx512Vbmi()) return countSymbolsAvx512;
#endif
    return nullptr;
}

}  // namespace qohost::png
