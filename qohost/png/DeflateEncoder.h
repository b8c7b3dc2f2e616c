// A zlib stream made for PNG's filtered rows: literals and runs (matches one
// byte back) under a Huffman code built per block from the block's own bytes,
// and a stored block wherever that would come out smaller, so the stream
// never grows much beyond its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qohost::png {

class DeflateEncoder {
public:
    // storedOnly: no compression at all (the fastest, for --level 0).
    explicit DeflateEncoder(bool storedOnly = false) : storedOnly_(storedOnly) {}

    // Compresses data as one or more blocks and appends the bytes finished so
    // far to out; the last call passes final = true and ends the stream.
    void compress(const std::uint8_t* data, std::size_t size, bool final, std::vector<std::uint8_t>& out);
    bool finished() const { return finished_; }

private:
    void putBits(std::uint64_t bits, unsigned count, std::vector<std::uint8_t>& out);
    void alignToByte(std::vector<std::uint8_t>& out);
    void storedBlocks(const std::uint8_t* data, std::size_t size, bool final, std::vector<std::uint8_t>& out);

    bool storedOnly_;
    bool started_ = false;
    bool finished_ = false;
    std::uint32_t adler_ = 1;
    std::uint64_t bitBuffer_ = 0;
    unsigned bitCount_ = 0;
};

}  // namespace qohost::png
