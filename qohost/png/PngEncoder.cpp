#include "PngEncoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Checksums.h"

namespace qohost::png {

namespace {

// Filtered bytes per deflate block: enough to make a block's code table pay
// for itself many times over, small enough to stay in the core's cache.
constexpr std::size_t kBlockBytes = 256 * 1024;
constexpr std::uint32_t kMaxDimension = 0x7FFFFFFFu;

void putBigEndian(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24), p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8), p[3] = static_cast<std::uint8_t>(v);
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whole rows per block: as many as it takes to reach the block size, the
// same blocks whichever order the rows come in.
std::uint32_t rowsPerBlock(std::size_t rowBytes) {
    return static_cast<std::uint32_t>(std::max<std::size_t>(1, (kBlockBytes + rowBytes) / (rowBytes + 1)));
}

}  // namespace

std::uint64_t bottomFirstHeldBytes(const ImageHeader& h) {
    const std::uint64_t filteredRow = std::uint64_t{h.width} * channelsOf(h.color) + 1;
    const std::uint64_t raw = filteredRow * h.height;
    const std::uint64_t blocks = (h.height + rowsPerBlock(filteredRow - 1) - 1) / rowsPerBlock(filteredRow - 1);
    // Stored pieces of 65535 bytes with 5 bytes of header each, a closing
    // piece and a byte of padding per block, and the zlib header.
    return raw + (raw / 65535 + 1) * 5 + blocks * 8 + 2;
}

unsigned channelsOf(ColorType type) {
    switch (type) {
        case ColorType::Grey:
        case ColorType::Palette: return 1;
        case ColorType::GreyAlpha: return 2;
        case ColorType::Rgb: return 3;
        case ColorType::Rgba: return 4;
    }
    return 1;
}

PngEncoder::PngEncoder(ByteSink& sink, int level, unsigned threads)
    : sink_(sink),
      filters_(level <= 0 ? FilterSet::None : level == 1 ? FilterSet::Sub : FilterSet::Adaptive),
      kernels_(bestFilterKernels()),
      threads_(level <= 0 ? 1 : threads),
      storedOnly_(level <= 0),
      zlibLevel_(level >= 3 ? std::min(level, 9) : 0) {}

bool PngEncoder::fail(EncodeError e) {
    if (error_ == EncodeError::None) error_ = e;
    return false;
}

bool PngEncoder::writeChunk(const char* type, const std::uint8_t* data, std::size_t size) {
    if (size > kMaxDimension) return fail(EncodeError::BadHeader);
    std::uint8_t head[8];
    putBigEndian(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    std::uint8_t tail[4];
    putBigEndian(tail, crc32(crc32(0, head + 4, 4), data, size));
    if (!sink_.write(head, 8) || (size > 0 && !sink_.write(data, size)) || !sink_.write(tail, 4))
        return fail(EncodeError::Output);
    return true;
}

bool PngEncoder::begin(const ImageHeader& h) {
    if (started_ || error_ != EncodeError::None) return fail(EncodeError::BadHeader);
    const bool palette = h.color == ColorType::Palette;
    const std::size_t entries = h.palette.size() / 3;
    if (h.width == 0 || h.height == 0 || h.width > kMaxDimension || h.height > kMaxDimension ||
        (palette && (h.palette.size() % 3 != 0 || entries == 0 || entries > 256 || h.paletteAlpha.size() > entries)) ||
        (!palette && (!h.palette.empty() || !h.paletteAlpha.empty())))
        return fail(EncodeError::BadHeader);
    for (const Chunk& c : h.extraChunks)
        for (char ch : c.type)
            if (!isLetter(ch)) return fail(EncodeError::BadHeader);
    started_ = true;
    bytesPerPixel_ = channelsOf(h.color);
    rowBytes_ = std::size_t{h.width} * bytesPerPixel_;
    rowsLeft_ = h.height;
    // Index values carry no order, so leaving them unfiltered is often best.
    if (palette && filters_ == FilterSet::Adaptive) filters_ = FilterSet::AdaptiveWithNone;
    previous_.assign(rowBytes_, 0);
    settings_ = {kernels_, filters_, rowBytes_, bytesPerPixel_, storedOnly_, zlibLevel_};
    bottomFirst_ = h.bottomFirst;
    height_ = h.height;
    rowsPerBlock_ = rowsPerBlock(rowBytes_);
    // Workers for an image of one block would cost more than they give.
    const std::uint32_t blocks = (height_ + rowsPerBlock_ - 1) / rowsPerBlock_;
    if (threads_ > 1 && blocks > 1) {
        const unsigned workers = std::min(threads_, blocks);
        // Top-first pieces are written in order on a thread of their own, as they come.
        ParallelBlocks::Writer writer;
        if (!bottomFirst_)
            writer = [this](const EncodedBlock& piece, bool final) {
                adler_ = adler32Combine(adler_, piece.adler, piece.length);
                return writeIdat(piece, final, adler_);
            };
        parallel_ = std::make_unique<ParallelBlocks>(workers, settings_, std::move(writer));
        // Where no thread could be started, the blocks are encoded here.
        if (!parallel_->started()) parallel_.reset();
    }
    if (bottomFirst_) pieces_.resize(blocks);
    if (bottomFirst_ && spill_ != nullptr) spilled_.resize(blocks);

    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!sink_.write(kSignature, 8)) return fail(EncodeError::Output);
    std::uint8_t ihdr[13] = {};
    putBigEndian(ihdr, h.width);
    putBigEndian(ihdr + 4, h.height);
    ihdr[8] = 8;  // bits per channel
    ihdr[9] = static_cast<std::uint8_t>(h.color);
    if (!writeChunk("IHDR", ihdr, sizeof ihdr)) return false;
    for (const Chunk& c : h.extraChunks)
        if (!writeChunk(c.type.data(), c.data.data(), c.data.size())) return false;
    if (palette) {
        if (!writeChunk("PLTE", h.palette.data(), h.palette.size())) return false;
        if (!h.paletteAlpha.empty() && !writeChunk("tRNS", h.paletteAlpha.data(), h.paletteAlpha.size())) return false;
    }
    return true;
}

// Runs on the writing thread when there are workers: it touches only the sink.
bool PngEncoder::writeIdat(const std::uint8_t* bytes, std::size_t size, std::uint32_t chunkCrc, bool last,
                           std::uint32_t adler) {
    // The CRC was taken where the piece was made; the last chunk adds the Adler-32.
    std::uint8_t trailer[4];
    putBigEndian(trailer, adler);
    const std::size_t chunk = size + (last ? 4 : 0);
    if (chunk > kMaxDimension) return false;
    std::uint8_t head[8];
    putBigEndian(head, static_cast<std::uint32_t>(chunk));
    std::memcpy(head + 4, "IDAT", 4);
    std::uint8_t tail[4];
    putBigEndian(tail, last ? crc32(chunkCrc, trailer, 4) : chunkCrc);
    return sink_.write(head, 8) && (size == 0 || sink_.write(bytes, size)) && (!last || sink_.write(trailer, 4)) &&
           sink_.write(tail, 4);
}

bool PngEncoder::hold(std::uint32_t block, EncodedBlock& piece) {
    EncodedBlock& held = pieces_[block];
    held.adler = piece.adler, held.length = piece.length, held.chunkCrc = piece.chunkCrc;
    if (spill_ == nullptr) {
        // Taken, not copied: the worker makes the next block's bytes anew.
        held.bytes.swap(piece.bytes);
        return true;
    }
    spilled_[block] = {spillEnd_, piece.bytes.size()};
    if (!spill_->write(piece.bytes.data(), piece.bytes.size(), spillEnd_)) {
        spillErrno_ = errno;
        return fail(EncodeError::Spill);
    }
    spillEnd_ += piece.bytes.size();
    return true;
}

void PngEncoder::collectOldest() {
    const ParallelBlocks::Piece piece = parallel_->takeOldest();
    hold(inFlight_.front(), *piece.block);
    inFlight_.pop_front();
}

void PngEncoder::encodeHeldBlock(std::uint32_t block, std::vector<std::uint8_t>& rows, const std::uint8_t* above) {
    const bool first = block == 0, final = block + 1 == pieces_.size();
    if (parallel_) {
        parallel_->submit(rows, above, first, final);
        inFlight_.push_back(block);
        while (parallel_->full()) collectOldest();
        return;
    }
    // previous_ stays zeros in a bottom-first image: the row over the top row.
    EncodedBlock piece;
    encodeBlock(settings_, rows.data(), rows.size() / rowBytes_, above != nullptr ? above : previous_.data(), first,
                final, scratch_, piece);
    hold(block, piece);
}

// The row y takes in the block being gathered, the block sized by its first row.
std::uint8_t* PngEncoder::gatheredRow(std::uint32_t y) {
    const std::uint32_t first = y / rowsPerBlock_ * rowsPerBlock_;
    const std::uint32_t rows = std::min(rowsPerBlock_, height_ - first);
    if (y == (bottomFirst_ ? first + rows - 1 : first)) blockRows_.resize(std::size_t{rows} * rowBytes_);
    return blockRows_.data() + std::size_t{y - first} * rowBytes_;
}

void PngEncoder::gather(std::uint32_t y, const std::uint8_t* pixels) {
    std::uint8_t* const at = gatheredRow(y);
    if (at != pixels) std::memcpy(at, pixels, rowBytes_);
}

std::uint8_t* PngEncoder::nextRowSpace() {
    if (!started_ || error_ != EncodeError::None || rowsLeft_ == 0) return nullptr;
    return gatheredRow(bottomFirst_ ? rowsLeft_ - 1 : height_ - rowsLeft_);
}

bool PngEncoder::rowBottomFirst(const std::uint8_t* pixels) {
    const std::uint32_t y = rowsLeft_;
    // The block above this row's block has waited for this row, the row above it.
    if (blockWaiting_) encodeHeldBlock(waitingBlock_, waitingRows_, pixels);
    blockWaiting_ = false;
    const std::uint32_t block = y / rowsPerBlock_;
    const std::uint32_t first = block * rowsPerBlock_;
    gather(y, pixels);
    if (y == first) {
        if (y == 0) {
            encodeHeldBlock(0, blockRows_, nullptr);
        } else {
            waitingRows_.swap(blockRows_);
            waitingBlock_ = block;
            blockWaiting_ = true;
        }
    }
    return true;
}

bool PngEncoder::finishBottomFirst() {
    while (!inFlight_.empty()) collectOldest();
    if (error_ != EncodeError::None) return false;
    if (parallel_ && parallel_->outOfMemory()) return fail(EncodeError::OutOfMemory);
    std::uint32_t adler = 1;
    for (const EncodedBlock& p : pieces_) adler = adler32Combine(adler, p.adler, p.length);
    std::vector<std::uint8_t> back;
    for (std::size_t b = 0; b < pieces_.size(); ++b) {
        const bool last = b + 1 == pieces_.size();
        if (spill_ != nullptr) {
            const auto [at, size] = spilled_[b];
            back.resize(size);
            if (!spill_->read(back.data(), size, at)) {
                spillErrno_ = errno;
                return fail(EncodeError::Spill);
            }
            if (!writeIdat(back.data(), size, pieces_[b].chunkCrc, last, adler)) return fail(EncodeError::Output);
            continue;
        }
        if (!writeIdat(pieces_[b], last, adler)) return fail(EncodeError::Output);
        pieces_[b] = {};  // given back as soon as written
    }
    return writeChunk("IEND", nullptr, 0);
}

// Rows of a top-first image gathered into blocks, encoded on the workers or here.
bool PngEncoder::rowInBlocks(const std::uint8_t* pixels) {
    const std::uint32_t y = height_ - 1 - rowsLeft_;
    const std::uint32_t first = y / rowsPerBlock_ * rowsPerBlock_;
    const std::uint32_t rows = std::min(rowsPerBlock_, height_ - first);
    gather(y, pixels);
    if (y != first + rows - 1) return true;
    // The block's last row is the row above the next block.
    lastRow_.assign(pixels, pixels + rowBytes_);
    const bool final = rowsLeft_ == 0;
    if (!parallel_) {
        EncodedBlock piece;
        encodeBlock(settings_, blockRows_.data(), rows, previous_.data(), first == 0, final, scratch_, piece);
        previous_.swap(lastRow_);
        adler_ = adler32Combine(adler_, piece.adler, piece.length);
        return writeIdat(piece, final, adler_) || fail(EncodeError::Output);
    }
    parallel_->submit(blockRows_, previous_.data(), first == 0, final);
    previous_.swap(lastRow_);
    return !parallel_->writeFailed() || fail(parallel_->outOfMemory() ? EncodeError::OutOfMemory : EncodeError::Output);
}

bool PngEncoder::row(const std::uint8_t* pixels) {
    if (!started_ || error_ != EncodeError::None) return fail(EncodeError::BadHeader);
    if (rowsLeft_ == 0) return fail(EncodeError::TooManyRows);
    --rowsLeft_;
    if (bottomFirst_) return rowBottomFirst(pixels);
    return rowInBlocks(pixels);
}

bool PngEncoder::finish() {
    if (!started_ || error_ != EncodeError::None) return fail(EncodeError::BadHeader);
    if (rowsLeft_ != 0) return fail(EncodeError::TooFewRows);
    if (bottomFirst_) return finishBottomFirst() || fail(EncodeError::Output);
    // The last row's block closed the stream; with workers, once the writing thread gets to it.
    if (parallel_ && !parallel_->drain())
        return fail(parallel_->outOfMemory() ? EncodeError::OutOfMemory : EncodeError::Output);
    return writeChunk("IEND", nullptr, 0);
}

}  // namespace qohost::png
