/*
 * Computes CRC-32 and Adler-32 with portable loops and, on x86, with vector kernels that crc32()
 * and adler32() pick at run time by input size and processor features. The CRC kernels fold the
 * input down to 16 bytes with the same remainder, which the table loop in crcRegister finishes
 * together with the tail. The Adler kernels gather sums over a block of chunks and reduce them
 * before a 32-bit lane can overflow. No state is kept between calls, so the results must agree
 * whichever path ran.
 */
#include "Checksums.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "LittleEndian.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QOHOST_PNG_X86 1
#endif

namespace qohost::png {

namespace {

constexpr std::uint32_t kReflectedPolynomial = 0xEDB88320u;

// Eight tables: byte k of an 8-byte word advances the remainder by 8 * (7 - k) more bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> makeCrcTables() {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // The reflected form has the highest power at bit 0, so division shifts right. For i = 128
        // seven shifts bring the bit down to 1 and the eighth leaves the polynomial: t[0][128] is
        // 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kReflectedPolynomial : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr auto kCrcTables = makeCrcTables();

// The remainder without zlib's inversions.
std::uint32_t crcRegister(std::uint32_t s, const std::uint8_t* p, std::size_t n) {
    const auto& t = kCrcTables;
    for (; n >= 8; n -= 8, p += 8) {
        // The running remainder merges into the first four bytes. p[0] has seven bytes after it in
        // the word and so uses t[7]; p[7] has none and uses t[0].
        const std::uint32_t a = load32(p) ^ s, b = load32(p + 4);
        s = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
            t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    }
    for (; n > 0; --n, ++p) s = t[0][(s ^ *p) & 0xFF] ^ (s >> 8);
    return s;
}

constexpr std::uint32_t kAdlerBase = 65521;
// The most bytes whose sums cannot overflow 32 bits before a reduction.
constexpr std::size_t kAdlerBlock = 5552;

#ifdef QOHOST_PNG_X86

// x^n modulo the CRC polynomial, as a 64-bit lane of the bit-reflected
// representation (the coefficient of x^d at bit 63 - d).
constexpr std::uint64_t foldConstant(unsigned n) {
    // r holds x^i in plain bit order: a shift multiplies by x, and a term reaching x^32 is
    // cancelled by the polynomial. For n = 32 the result is 0x04C11DB7.
    std::uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (std::uint64_t{1} << 32)) r ^= 0x104C11DB7ull;
    }
    std::uint64_t reflected = 0;
    for (unsigned d = 0; d < 32; ++d)
        if (r & (std::uint64_t{1} << d)) reflected |= std::uint64_t{1} << (63 - d);
    return reflected;
}

// Folding a 16-byte lane forward by D bits multiplies its first half by
// x^(D+63) and its second half by x^(D-1); the extra x comes from the
// reflected product being one bit short.
template <unsigned D>
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i next) {
    // The low half of a lane holds its first eight bytes, the higher powers, hence the larger
    // exponent: for D = 128, 191 for the low half and 127 for the high one. Selectors 0x00 and
    // 0x11 pair low with low and high with high, so the constants must keep this order.
    const __m128i k = _mm_set_epi64x(static_cast<long long>(foldConstant(D - 1)),
                                     static_cast<long long>(foldConstant(D + 63)));
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t crcClmul(std::uint32_t crc, const std::uint8_t* p,
                                                                 std::size_t n) {
    auto load = [](const std::uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    // Needs n >= 64, which crc32() checks: four lanes load unconditionally, and n -= 64 would wrap
    // below that. ~crc is the register as it stood, and it enters through the first four bytes.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64, n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        x0 = fold<512>(x0, load(p));
        x1 = fold<512>(x1, load(p + 16));
        x2 = fold<512>(x2, load(p + 32));
        x3 = fold<512>(x3, load(p + 48));
    }
    // x0 holds the earliest bytes, so the lanes merge from oldest to newest, 16 bytes forward at a
    // time.
    __m128i x = fold<128>(fold<128>(fold<128>(x0, x1), x2), x3);
    for (; n >= 16; p += 16, n -= 16) x = fold<128>(x, load(p));
    // The 16 bytes left stand for everything before them: finish with the tables.
    std::uint8_t rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x);
    // The register starts at 0 because the caller's crc is already folded into x. Fewer than 16
    // bytes are left at p.
    return ~crcRegister(crcRegister(0, rest, 16), p, n);
}

// The same folding on four lanes at once (VPCLMULQDQ): four vectors of 64
// bytes each fold 256 bytes forward, then into one another, then its lanes
// into one as above.
template <unsigned D>
__attribute__((target("pclmul,sse4.1,avx512f,vpclmulqdq"))) inline __m512i fold4(__m512i x, __m512i next) {
    const auto low = static_cast<long long>(foldConstant(D + 63)), high = static_cast<long long>(foldConstant(D - 1));
    const __m512i k = _mm512_set_epi64(high, low, high, low, high, low, high, low);
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), next,
                                     0x96);  // a ^ b ^ c
}

// For n >= 256.
__attribute__((target("pclmul,sse4.1,avx512f,vpclmulqdq"))) std::uint32_t crcVpclmul(std::uint32_t crc,
                                                                                    const std::uint8_t* p,
                                                                                    std::size_t n) {
    // Mask 1 puts the inverted crc in the lowest 32-bit element alone, where the first four bytes
    // are.
    __m512i z0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_maskz_set1_epi32(1, static_cast<int>(~crc)));
    __m512i z1 = _mm512_loadu_si512(p + 64), z2 = _mm512_loadu_si512(p + 128), z3 = _mm512_loadu_si512(p + 192);
    p += 256, n -= 256;
    // For n = 300, 44 bytes are left here: this loop and the 64-byte one do nothing, the 16-byte
    // loop folds 32, and the tables take the last 12.
    for (; n >= 256; p += 256, n -= 256) {
        z0 = fold4<2048>(z0, _mm512_loadu_si512(p));
        z1 = fold4<2048>(z1, _mm512_loadu_si512(p + 64));
        z2 = fold4<2048>(z2, _mm512_loadu_si512(p + 128));
        z3 = fold4<2048>(z3, _mm512_loadu_si512(p + 192));
    }
    __m512i z = fold4<512>(fold4<512>(fold4<512>(z0, z1), z2), z3);
    for (; n >= 64; p += 64, n -= 64) z = fold4<512>(z, _mm512_loadu_si512(p));
    __m128i x = fold<128>(fold<128>(fold<128>(_mm512_maskz_extracti32x4_epi32(0xF, z, 0),
                                                _mm512_maskz_extracti32x4_epi32(0xF, z, 1)),
                                      _mm512_maskz_extracti32x4_epi32(0xF, z, 2)),
                            _mm512_maskz_extracti32x4_epi32(0xF, z, 3));
    for (; n >= 16; p += 16, n -= 16) x = fold<128>(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    std::uint8_t rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x);
    return ~crcRegister(crcRegister(0, rest, 16), p, n);
}

// Adds the eight 32-bit lanes by folding the vector in half three times. The total wraps at 32
// bits, so it has to stay below 2^32, as the block limit ensures.
__attribute__((target("avx2"))) inline std::uint64_t sum32(__m256i v) {
    const __m128i h = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i q = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0x4E));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(q, _mm_shuffle_epi32(q, 0xB1))));
}

__attribute__((target("avx2"))) std::uint32_t adlerAvx2(std::uint32_t adler, const std::uint8_t* p, std::size_t n) {
    std::uint64_t s1 = adler & 0xFFFF, s2 = adler >> 16;
    // The first byte of a chunk enters s2 32 times, once for itself and once for each byte after
    // it; the last enters once.
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                             15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1), zero = _mm256_setzero_si256();
    while (n >= 32) {
        const std::size_t chunks = std::min<std::size_t>(n / 32, kAdlerBlock / 32);
        __m256i vs1 = zero, vs2 = zero, before = zero;
        for (std::size_t c = 0; c < chunks; ++c, p += 32) {
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            // Adds the byte total of the earlier chunks, so it must come before vs1 takes in this
            // one. That total counts 32 times towards s2 in each later chunk.
            before = _mm256_add_epi32(before, vs1);
            vs1 = _mm256_add_epi32(vs1, _mm256_sad_epu8(d, zero));
            vs2 = _mm256_add_epi32(vs2, _mm256_madd_epi16(_mm256_maddubs_epi16(d, weights), ones));
        }
        n -= chunks * 32;
        // s2 goes first because it needs s1 from before the block. For adler 1 and 32 bytes of
        // value 1, s2 = 32 + 0 + 528 = 560 and s1 = 33.
        s2 = (s2 + 32 * s1 * chunks + 32 * sum32(before) + sum32(vs2)) % kAdlerBase;
        s1 = (s1 + sum32(vs1)) % kAdlerBase;
    }
    for (; n > 0; --n, ++p) {
        s1 += *p;
        s2 += s1;
    }
    return static_cast<std::uint32_t>((s2 % kAdlerBase) << 16 | (s1 % kAdlerBase));
}

__attribute__((target("avx512f"))) inline std::uint64_t sum32(__m512i v) {
    alignas(64) std::uint32_t lanes[16];
    _mm512_store_si512(lanes, v);
    std::uint64_t sum = 0;
    for (const std::uint32_t lane : lanes) sum += lane;
    return sum;
}

// As adlerAvx2, 64 bytes a step; the AVX2 loop takes what is left.
__attribute__((target("avx512f,avx512bw"))) std::uint32_t adlerAvx512(std::uint32_t adler, const std::uint8_t* p,
                                                                     std::size_t n) {
    std::uint64_t s1 = adler & 0xFFFF, s2 = adler >> 16;
    alignas(64) std::int8_t descending[64];
    for (int k = 0; k < 64; ++k) descending[k] = static_cast<std::int8_t>(64 - k);
    const __m512i weights = _mm512_load_si512(descending);
    const __m512i ones = _mm512_set1_epi16(1), zero = _mm512_setzero_si512();
    while (n >= 64) {
        const std::size_t chunks = std::min<std::size_t>(n / 64, kAdlerBlock / 64);
        __m512i vs1 = zero, vs2 = zero, before = zero;
        for (std::size_t c = 0; c < chunks; ++c, p += 64) {
            const __m512i d = _mm512_loadu_si512(p);
            before = _mm512_add_epi32(before, vs1);
            vs1 = _mm512_add_epi32(vs1, _mm512_sad_epu8(d, zero));
            // maddubs saturates at signed 16 bits. The largest pair, 255 * (64 + 63) = 32385,
            // still fits under 32767, which leaves no room for larger weights.
            vs2 = _mm512_add_epi32(vs2, _mm512_madd_epi16(_mm512_maddubs_epi16(d, weights), ones));
        }
        n -= chunks * 64;
        s2 = (s2 + 64 * s1 * chunks + 64 * sum32(before) + sum32(vs2)) % kAdlerBase;
        s1 = (s1 + sum32(vs1)) % kAdlerBase;
    }
    // Both sums fit in 16 bits here, so they pack into one value to continue from.
    return adlerAvx2(static_cast<std::uint32_t>(s2 << 16 | s1), p, n);
}

#endif

}  // namespace

std::uint32_t crc32Portable(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    // Inverting on entry undoes the inversion of the previous result, so a sequence can go on in
    // pieces. Empty input returns crc unchanged.
    return ~crcRegister(~crc, data, size);
}

std::uint32_t adler32Portable(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
    std::uint32_t s1 = adler & 0xFFFF, s2 = adler >> 16;
    while (size > 0) {
        const std::size_t n = std::min(size, kAdlerBlock);
        for (std::size_t i = 0; i < n; ++i) {
            s1 += data[i];
            s2 += s1;
        }
        s1 %= kAdlerBase;
        s2 %= kAdlerBase;
        data += n, size -= n;
    }
    return s2 << 16 | s1;
}

std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
#ifdef QOHOST_PNG_X86
    // The size limits here are preconditions of the kernels, and every feature in a kernel's
    // target must be checked before calling it.
    if (size >= 256 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq") &&
        __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"))
        return crcVpclmul(crc, data, size);
    if (size >= 64 && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"))
        return crcClmul(crc, data, size);
#endif
    return crc32Portable(crc, data, size);
}

std::uint32_t adler32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength) {
    // B's sums start from s1 = 1; started from A's s1 instead, each of its
    // bytes adds s1(A) - 1 more to s2.
    constexpr std::uint64_t kBase = 65521;
    const std::uint64_t s1a = first & 0xFFFF, s2a = first >> 16, s1b = second & 0xFFFF, s2b = second >> 16;
    // Adding kBase - 1 subtracts 1 modulo kBase without going below zero. For "a" (98, 98) and "b"
    // (99, 99) of length 1, s1 = 98 + 99 - 1 = 196 and s2 = 98 + 99 + 1 * 97 = 294, the same as
    // for "ab" in one pass.
    const std::uint64_t s1 = (s1a + s1b + kBase - 1) % kBase;
    const std::uint64_t s2 = (s2a + s2b + (secondLength % kBase) * ((s1a + kBase - 1) % kBase)) % kBase;
    return static_cast<std::uint32_t>(s2 << 16 | s1);
}

std::uint32_t adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
#ifdef QOHOST_PNG_X86
    // Unlike in crc32(), the kernels do not depend on this limit: shorter input would pass through
    // their tail loops.
    if (size >= 64 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        return adlerAvx512(adler, data, size);
    if (size >= 64 && __builtin_cpu_supports("avx2")) return adlerAvx2(adler, data, size);
#endif
    return adler32Portable(adler, data, size);
}

}  // namespace qohost::png
