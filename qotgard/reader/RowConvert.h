// Conversion of stored pixels to output pixels, one loop per depth. Output
// pixels of depths 2 to 4 lie in memory as R, G, B, A.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace rows {

// 5-bit channel to 8 bits: floor(i * 255 / 31), neither rounded nor replicated.
inline constexpr std::array<std::uint8_t, 32> expand5 = [] {
    std::array<std::uint8_t, 32> table{};
    for (unsigned i = 0; i < 32; ++i) table[i] = static_cast<std::uint8_t>(i * 255 / 31);
    return table;
}();

// Four output bytes as one word in memory order.
inline std::uint32_t packPixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const std::uint8_t bytes[4] = {r, g, b, a};
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

inline void fillPixels(std::uint8_t* out, std::uint32_t pixel, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) std::memcpy(out + 4 * i, &pixel, 4);
}

inline std::uint32_t pixelFrom16(std::uint8_t lo, std::uint8_t hi) {
    const unsigned v = lo | (hi << 8);
    return packPixel(expand5[(v >> 10) & 31], expand5[(v >> 5) & 31], expand5[v & 31], 0xFF);
}

inline void convert8(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    std::memcpy(out, in, count);
}

inline void convert16(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned v = in[2 * i] | (in[2 * i + 1] << 8);
        out[4 * i + 0] = expand5[(v >> 10) & 31];
        out[4 * i + 1] = expand5[(v >> 5) & 31];
        out[4 * i + 2] = expand5[v & 31];
        out[4 * i + 3] = 0xFF;
    }
}

inline void convert24(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        out[4 * i + 0] = in[3 * i + 2];
        out[4 * i + 1] = in[3 * i + 1];
        out[4 * i + 2] = in[3 * i + 0];
        out[4 * i + 3] = 0xFF;
    }
}

inline void convert32(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        out[4 * i + 0] = in[4 * i + 2];
        out[4 * i + 1] = in[4 * i + 1];
        out[4 * i + 2] = in[4 * i + 0];
        out[4 * i + 3] = in[4 * i + 3];
    }
}

}  // namespace rows
