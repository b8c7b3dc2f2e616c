// Conversion of stored pixels to output pixels, one loop per depth. Output
// pixels of depths 2 to 4 lie in memory as R, G, B, A.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace qotgard {

// 5-bit channel to 8 bits: floor(i * 255 / 31), neither rounded nor replicated.
inline constexpr std::array<std::uint8_t, 32> expand5 = [] {
    std::array<std::uint8_t, 32> table{};
    for (unsigned i = 0; i < 32; ++i) table[i] = static_cast<std::uint8_t>(i * 255 / 31);
    return table;
}();

inline std::uint16_t littleEndian16(std::uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) return v;
    return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}

inline std::uint32_t littleEndian32(std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) return v;
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Four output bytes as one word in memory order, by shifts (building it in a
// byte array makes compilers merge partial registers, which stalls).
inline std::uint32_t packPixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return littleEndian32(r | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16) | (std::uint32_t{a} << 24));
}

// Stores a word whose lowest byte is the first in memory.
inline void storeWord(std::uint8_t* out, std::uint32_t v) {
    v = littleEndian32(v);
    std::memcpy(out, &v, 4);
}

// Four pixels per 16-byte store, the last store placed to end at the last
// pixel: short runs take a store or two, not a loop per pixel.
inline void fillPixels(std::uint8_t* out, std::uint32_t pixel, std::uint32_t count) {
    if (count < 4) {
        for (std::size_t i = 0; i < count; ++i) std::memcpy(out + 4 * i, &pixel, 4);
        return;
    }
    const std::uint32_t quad[4] = {pixel, pixel, pixel, pixel};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) std::memcpy(out + 4 * i, quad, 16);
    if (i < count) std::memcpy(out + 4 * (count - 4), quad, 16);
}

// floor(c * 255 / 31) for c in 0..31 without a table look-up, as the
// compiler can vectorise it; the same values as expand5.
constexpr unsigned widen5(unsigned c) { return (c * 1053) >> 7; }

static_assert([] {
    for (unsigned c = 0; c < 32; ++c)
        if (widen5(c) != expand5[c]) return false;
    return true;
}());

inline std::uint32_t pixelFrom16(std::uint8_t lo, std::uint8_t hi) {
    const unsigned v = lo | (hi << 8);
    return packPixel(static_cast<std::uint8_t>(widen5((v >> 10) & 31)), static_cast<std::uint8_t>(widen5((v >> 5) & 31)),
                     static_cast<std::uint8_t>(widen5(v & 31)), 0xFF);
}

inline void convert8(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    std::memcpy(out, in, count);
}

// The loops below work on whole 32-bit output words with 64-bit indices and
// unaliased pointers, so that the compiler vectorises them; loads and stores
// go through memcpy, so alignment never matters.

inline std::uint32_t loadWord(const std::uint8_t* in) {
    std::uint32_t v;
    std::memcpy(&v, in, 4);
    return littleEndian32(v);
}

// One 5-5-5 pixel as its output word.
inline std::uint32_t loadWord16(const std::uint8_t* in) {
    std::uint16_t v;
    std::memcpy(&v, in, 2);
    const std::uint32_t w = littleEndian16(v);
    return widen5((w >> 10) & 31) | (widen5((w >> 5) & 31) << 8) | (widen5(w & 31) << 16) | 0xFF000000u;
}

// A 5-5-5 word's top (attribute) bit as an alpha byte (0 or 0xFF) in place,
// the other bytes clear.
inline std::uint32_t topBitAlpha(const std::uint8_t* in) {
    std::uint16_t v;
    std::memcpy(&v, in, 2);
    return (0u - (std::uint32_t{littleEndian16(v)} >> 15)) << 24;
}

// The same pixel with its top (attribute) bit as alpha.
inline std::uint32_t loadWord1555(const std::uint8_t* in) { return (loadWord16(in) & 0x00FFFFFFu) | topBitAlpha(in); }

inline void convert1555(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::uint32_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        storeWord(out + 4 * i, loadWord1555(in + 2 * i));
    }
}

inline void convert16(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::uint32_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        storeWord(out + 4 * i, loadWord16(in + 2 * i));
    }
}

// Four pixels (12 bytes, three words) at a time.
inline void convert24(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::uint32_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const std::uint32_t w0 = loadWord(in + 3 * i), w1 = loadWord(in + 3 * i + 4), w2 = loadWord(in + 3 * i + 8);
        // w0 = B0 G0 R0 B1, w1 = G1 R1 B2 G2, w2 = R2 B3 G3 R3 (first byte lowest).
        storeWord(out + 4 * i, ((w0 >> 16) & 0xFF) | (w0 & 0xFF00) | ((w0 & 0xFF) << 16) | 0xFF000000u);
        storeWord(out + 4 * i + 4, ((w1 >> 8) & 0xFF) | ((w1 & 0xFF) << 8) | ((w0 >> 24) << 16) | 0xFF000000u);
        storeWord(out + 4 * i + 8, (w2 & 0xFF) | ((w1 >> 24) << 8) | (((w1 >> 16) & 0xFF) << 16) | 0xFF000000u);
        storeWord(out + 4 * i + 12, (w2 >> 24) | (w2 & 0xFF0000) >> 8 | (((w2 >> 8) & 0xFF) << 16) | 0xFF000000u);
    }
    for (; i < count; ++i)
        storeWord(out + 4 * i, in[3 * i + 2] | (in[3 * i + 1] << 8) | (in[3 * i] << 16) | 0xFF000000u);
}

inline void convert32(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::uint32_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t v;
        std::memcpy(&v, in + 4 * i, 4);
        v = littleEndian32(v);
        // B, G, R, A to R, G, B, A: swap the bytes 0 and 2.
        storeWord(out + 4 * i, (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16));
    }
}

// Grey, alpha to R = G = B = grey, A = alpha.
inline void convertGreyAlpha(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::uint32_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t g = in[2 * i], a = in[2 * i + 1];
        storeWord(out + 4 * i, g | (g << 8) | (g << 16) | (a << 24));
    }
}

// Bilevel grey, eight pixels a byte with the first in the top bit: a set bit
// is white (0xFF), a clear one black. Padding bits after the last are not read.
inline void convertBits1(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::uint32_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(0u - ((in[i >> 3] >> (7 - (i & 7))) & 1u));
}

// Indices looked up in 256 output pixels (words in memory order).
inline void convertPaletteRgba(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::uint32_t count,
                               const std::uint32_t* __restrict table) {
    for (std::size_t i = 0; i < count; ++i) std::memcpy(out + 4 * i, &table[in[i]], 4);
}

}  // namespace qotgard
