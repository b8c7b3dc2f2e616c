// One block of whole rows made into a joinable piece of the image's zlib
// stream: filtered, compressed to end on a byte boundary, checked. The same
// work is done on the caller's thread or on a worker, so a file does not
// depend on how many threads made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "RowFilter.h"

namespace qohost::png {

struct BlockSettings {
    FilterKernels kernels{};
    FilterSet filters = FilterSet::Sub;
    std::size_t rowBytes = 0;
    unsigned bytesPerPixel = 1;
    bool storedOnly = false;
    int zlibLevel = 0;  // 3 to 9: zlib at that level tries every block too
};

struct EncodedBlock {
    std::vector<std::uint8_t> bytes;  // compressed; the zlib header first in the image's first block
    std::uint32_t adler = 1;          // of the block's filtered bytes alone
    std::size_t length = 0;           // of the block's filtered bytes
    std::uint32_t chunkCrc = 0;       // of "IDAT" and bytes, to be continued by what follows in the chunk
};

// rows holds the block's rows top row first; above is the row over the
// first one (zeros for the image's top row). filtered is scratch space.
void encodeBlock(const BlockSettings& s, const std::uint8_t* rows, std::size_t rowCount, const std::uint8_t* above,
                 bool first, bool final, std::vector<std::uint8_t>& filtered, EncodedBlock& out);

}  // namespace qohost::png
