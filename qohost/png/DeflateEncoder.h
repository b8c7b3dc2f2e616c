// A zlib stream made for PNG's filtered rows: literals and runs (matches one
// byte back) under a Huffman code built per block from the block's own bytes,
// and a stored block wherever that would come out smaller, so the stream
// never grows much beyond its input. Where a block's bytes repeat farther
// back (text, drawings, tiles), zlib at level 2 compresses it too, and the
// smaller of the two is kept; given a higher zlib level, zlib at that level
// compresses every block too, and the smallest of all is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qohost::png {

enum class Framing {
    Zlib,          // a whole zlib stream: header, blocks, Adler-32
    AlignedPiece,  // blocks only, ending on a byte boundary, to be joined with others
};

class DeflateEncoder {
public:
    // storedOnly: no compression at all (the fastest, for --level 0).
    // zlibLevel: 3 to 9, zlib at that level tries every block as well; below,
    // only the blocks said above.
    explicit DeflateEncoder(bool storedOnly = false, Framing framing = Framing::Zlib, int zlibLevel = 0)
        : storedOnly_(storedOnly), framing_(framing), zlibLevel_(zlibLevel) {}

    struct Output {
        const std::uint8_t* data;
        std::size_t size;
    };
    // Compresses data as one or more blocks and returns the bytes finished so
    // far, valid until the next call; the last call passes final = true and
    // ends the stream.
    Output compress(const std::uint8_t* data, std::size_t size, bool final);
    bool finished() const { return finished_; }

private:
    void reserve(std::size_t bytes);
    void putBits(std::uint64_t bits, unsigned count);
    void alignToByte();
    void storedBlocks(const std::uint8_t* data, std::size_t size, bool final);

    bool storedOnly_;
    Framing framing_;
    int zlibLevel_;
    bool started_ = false;
    bool finished_ = false;
    std::uint32_t adler_ = 1;
    std::uint64_t bitBuffer_ = 0;
    unsigned bitCount_ = 0;
    // Output of the current call; not zero-filled, as a vector would be.
    std::unique_ptr<std::uint8_t[]> out_;
    std::size_t outSize_ = 0, outCapacity_ = 0;
};

// data as raw deflate from zlib at level (2 unless said), ending on a byte
// boundary (the stream's end when final); empty when zlib fails. filtered:
// zlib's strategy for filtered rows (fewer short matches, more Huffman
// coding), as PNG writers use it at their higher levels.
std::vector<std::uint8_t> zlibPiece(const std::uint8_t* data, std::size_t size, bool final, int level = 2,
                                    bool filtered = false);

}  // namespace qohost::png
