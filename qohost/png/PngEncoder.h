// Writes a PNG image row by row to a byte sink: 8 bits per channel, grey,
// grey and alpha, palette, RGB or RGBA. Rows are gathered into blocks of
// about 256 KiB, each encoded into a piece of the zlib stream (here, or on
// workers); nothing but the blocks under way is held, so an image of any
// height streams, and the file is the same whatever the thread count.
// Rows may also come bottom row first: a block is encoded once the row above
// it comes, and only the compressed pieces are held until the top row has
// come.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "ByteSink.h"
#include "BlockEncoding.h"
#include "ParallelBlocks.h"
#include "../SpillFile.h"
#include "RowFilter.h"

namespace qohost::png {

enum class ColorType : std::uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };
unsigned channelsOf(ColorType type);

struct Chunk {
    std::array<char, 4> type{};  // four ASCII letters, e.g. {'t','E','X','t'}
    std::vector<std::uint8_t> data;
};

struct ImageHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ColorType color = ColorType::Grey;
    std::vector<std::uint8_t> palette;       // R, G, B per entry, 1 to 256 entries
    std::vector<std::uint8_t> paletteAlpha;  // alpha of the first entries (tRNS); empty: all opaque
    std::vector<Chunk> extraChunks;          // placed before the palette and the image data
    bool bottomFirst = false;                // row() takes row height - 1 first, row 0 last
};

// What the compressed pieces of a bottom-first image can take at most: its
// filtered bytes, stored, with every block's framing.
std::uint64_t bottomFirstHeldBytes(const ImageHeader& header);

// Spill: the spill file given could not be written or read back.
enum class EncodeError { None, BadHeader, TooManyRows, TooFewRows, Output, OutOfMemory, Spill };

class PngEncoder {
public:
    // level 0: stored, unfiltered; 1: Sub filter; 2: a filter chosen per row;
    // 3 to 9: as 2, with zlib at that level trying every block as well, the
    // smallest kept (slower; never larger than level 2).
    // With threads > 1 (levels 1 to 9), blocks are filtered and compressed on
    // that many worker threads, and written in order by one more, while the
    // caller's thread gathers rows.
    PngEncoder(ByteSink& sink, int level, unsigned threads = 1);
    // The threads stop before anything they may still use goes.
    ~PngEncoder() { parallel_.reset(); }
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;

    bool begin(const ImageHeader& header);
    // width x channels bytes.
    bool row(const std::uint8_t* pixels);
    // Where the next row may be written before row() is given that address,
    // which then copies nothing; nullptr where the rows are not gathered.
    std::uint8_t* nextRowSpace();
    // Writes the rest and the end chunk; every row must have been given.
    bool finish();
    // Before begin(): the compressed pieces of a bottom-first image wait in
    // file (the caller's) instead of memory.
    void setSpill(SpillFile* file) { spill_ = file; }
    // The system's reason when the spill file failed (0 for a short transfer).
    int spillErrno() const { return spillErrno_; }
    EncodeError error() const { return error_; }

private:
    bool fail(EncodeError e);
    bool writeChunk(const char* type, const std::uint8_t* data, std::size_t size);
    bool writeIdat(const std::uint8_t* bytes, std::size_t size, std::uint32_t chunkCrc, bool last, std::uint32_t adler);
    bool writeIdat(const EncodedBlock& piece, bool last, std::uint32_t adler) {
        return writeIdat(piece.bytes.data(), piece.bytes.size(), piece.chunkCrc, last, adler);
    }
    // A bottom-first piece made: held, or set aside in the spill file.
    bool hold(std::uint32_t block, EncodedBlock& piece);
    bool rowInBlocks(const std::uint8_t* pixels);
    std::uint8_t* gatheredRow(std::uint32_t y);
    void gather(std::uint32_t y, const std::uint8_t* pixels);
    bool rowBottomFirst(const std::uint8_t* pixels);
    void encodeHeldBlock(std::uint32_t block, std::vector<std::uint8_t>& rows, const std::uint8_t* above);
    void collectOldest();
    bool finishBottomFirst();

    ByteSink& sink_;
    FilterSet filters_;
    FilterKernels kernels_;
    BlockSettings settings_;
    std::unique_ptr<ParallelBlocks> parallel_;
    unsigned threads_;
    bool storedOnly_;
    int zlibLevel_;
    std::uint32_t adler_ = 1;
    std::size_t rowBytes_ = 0;
    unsigned bytesPerPixel_ = 1;
    std::uint32_t rowsLeft_ = 0;
    bool started_ = false;
    EncodeError error_ = EncodeError::None;
    std::vector<std::uint8_t> previous_;  // the row above, unfiltered (zeros above the top row)

    // Rows gathered into blocks for the workers (and for bottom-first images on one thread).
    std::uint32_t height_ = 0;
    std::uint32_t rowsPerBlock_ = 1;
    std::vector<std::uint8_t> blockRows_;  // the block being gathered
    std::vector<std::uint8_t> lastRow_;

    // Bottom-first rows: a gathered block waits for the row above it.
    bool bottomFirst_ = false;
    std::vector<std::uint8_t> waitingRows_;
    std::uint32_t waitingBlock_ = 0;
    bool blockWaiting_ = false;
    std::vector<std::uint8_t> scratch_;
    std::vector<EncodedBlock> pieces_;    // by block, top block first
    SpillFile* spill_ = nullptr;
    std::vector<std::pair<std::uint64_t, std::size_t>> spilled_;  // by block: where in spill_, how many bytes
    std::uint64_t spillEnd_ = 0;
    int spillErrno_ = 0;
    std::deque<std::uint32_t> inFlight_;  // blocks with the workers, oldest first
};

}  // namespace qohost::png
