// Length-limited canonical Huffman codes, as deflate's dynamic blocks carry them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qohost::png {

// Code lengths for the symbols' frequencies, none longer than maxLength, with
// a complete code (inflaters refuse incomplete ones): every used symbol gets a
// length, and at least two symbols are given one (a zero-frequency symbol is
// taken in when only one is used; an alphabet of one symbol gets one
// code of one bit). Unused symbols get 0.
void huffmanLengths(const std::uint32_t* frequencies, std::size_t count, unsigned maxLength, std::uint8_t* lengths);

// The canonical codes for the lengths, bit-reversed to be written least significant bit first.
void canonicalCodes(const std::uint8_t* lengths, std::size_t count, std::uint16_t* codes);

}  // namespace qohost::png
