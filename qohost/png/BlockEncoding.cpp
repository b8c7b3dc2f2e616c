#include "BlockEncoding.h"

#include "Checksums.h"
#include "DeflateEncoder.h"

namespace qohost::png {

namespace {

// Images this small are also made the way zlib-based writers make them: one
// filter for every row, zlib's matches at any distance. Drawings and icons
// can come out smaller so, and trying costs little.
constexpr std::size_t kSmallImage = 128 * 1024;

void filterRows(const BlockSettings& s, FilterSet filters, const std::uint8_t* rows, std::size_t rowCount,
                const std::uint8_t* above, std::vector<std::uint8_t>& filtered) {
    const std::size_t stride = s.rowBytes + 1;
    filtered.resize(rowCount * stride);
    for (std::size_t r = 0; r < rowCount; ++r) {
        const std::uint8_t* row = rows + r * s.rowBytes;
        filterRow(s.kernels, filters, row, r == 0 ? above : row - s.rowBytes, s.rowBytes, s.bytesPerPixel,
                  filtered.data() + r * stride);
    }
}

// Puts zlib's piece z of the filtered bytes in place of the piece out holds,
// where it comes out smaller.
void keepIfSmaller(EncodedBlock& out, bool first, const std::vector<std::uint8_t>& z,
                   const std::vector<std::uint8_t>& filtered) {
    const std::size_t header = first ? 2 : 0;
    if (z.empty() || header + z.size() >= out.bytes.size()) return;
    out.bytes.resize(header);
    out.bytes.insert(out.bytes.end(), z.begin(), z.end());
    out.adler = adler32(1, filtered.data(), filtered.size());
    out.length = filtered.size();
}

}  // namespace

void encodeBlock(const BlockSettings& s, const std::uint8_t* rows, std::size_t rowCount, const std::uint8_t* above,
                 bool first, bool final, std::vector<std::uint8_t>& filtered, EncodedBlock& out) {
    filterRows(s, s.filters, rows, rowCount, above, filtered);
    out.adler = adler32(1, filtered.data(), filtered.size());
    out.length = filtered.size();
    DeflateEncoder deflate(s.storedOnly, Framing::AlignedPiece, s.zlibLevel);
    const DeflateEncoder::Output piece = deflate.compress(filtered.data(), filtered.size(), final);
    out.bytes.clear();
    // zlib header: deflate, 32 KiB window, fastest.
    if (first) out.bytes = {0x78, 0x01};
    out.bytes.insert(out.bytes.end(), piece.data, piece.data + piece.size);
    if (first && final && !s.storedOnly && filtered.size() <= kSmallImage) {
        for (const FilterSet one : {FilterSet::Sub, FilterSet::None}) {
            std::vector<std::uint8_t> plain;
            filterRows(s, one, rows, rowCount, above, plain);
            for (const int level : {2, s.zlibLevel})
                if (level != 0) keepIfSmaller(out, true, zlibPiece(plain.data(), plain.size(), true, level), plain);
        }
    }
    // zlib at a higher level packs best what the thorough filter choice gives.
    if (s.zlibLevel >= 3 && !s.storedOnly) {
        std::vector<std::uint8_t> thorough;
        filterRows(s, FilterSet::Thorough, rows, rowCount, above, thorough);
        keepIfSmaller(out, first, zlibPiece(thorough.data(), thorough.size(), final, s.zlibLevel, true), thorough);
    }
    static constexpr std::uint8_t kType[4] = {'I', 'D', 'A', 'T'};
    out.chunkCrc = crc32(crc32(0, kType, 4), out.bytes.data(), out.bytes.size());
}

}  // namespace qohost::png
