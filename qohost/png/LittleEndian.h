// Little-endian words read from and written to bytes at any alignment.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace qohost::png {

// Copying through memcpy keeps the read valid at any alignment; p needs four readable bytes. Bytes
// 01 02 00 00 give 0x0201 on either kind of host.
inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Writes all eight bytes whatever v holds, so p needs room for eight.
inline void store64(std::uint8_t* p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

}  // namespace qohost::png
