// CRC-32 (as PNG chunks and zlib use it) and Adler-32 (zlib streams), both
// continuing from a previous value the way zlib's crc32() and adler32() do.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qohost::png {

// Starts from 0 for a new sequence.
std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size);
// Starts from 1 for a new sequence.
std::uint32_t adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size);

// The Adler-32 of A followed by B, from the Adler-32 of each (each started
// from 1) and B's length: for pieces checked apart and joined later.
std::uint32_t adler32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength);

// The same without any processor-specific code, to compare the fast ones with.
std::uint32_t crc32Portable(std::uint32_t crc, const std::uint8_t* data, std::size_t size);
std::uint32_t adler32Portable(std::uint32_t adler, const std::uint8_t* data, std::size_t size);

}  // namespace qohost::png
