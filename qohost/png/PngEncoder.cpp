#include "PngEncoder.h"

#include <algorithm>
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
    // Stored pieces of 65535 bytes with 5 bytes of header each, and a
    // closing piece and a byte of padding per block.
    return raw + (raw / 65535 + 1) * 5 + blocks * 8;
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
      deflate_(level <= 0),
      threads_(level <= 0 ? 1 : threads),
      storedOnly_(level <= 0) {}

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
    if (threads_ > 1) parallel_ = std::make_unique<ParallelDeflate>(threads_, false);
    filtered_.reserve(kBlockBytes + rowBytes_ + 1);
    bottomFirst_ = h.bottomFirst;
    height_ = h.height;
    rowsPerBlock_ = rowsPerBlock(rowBytes_);
    if (bottomFirst_) pieces_.resize((height_ + rowsPerBlock_ - 1) / rowsPerBlock_);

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

bool PngEncoder::writeIdat(const std::vector<std::uint8_t>& piece, bool first, bool last, std::uint32_t adler) {
    if (!first && !last) return writeChunk("IDAT", piece.data(), piece.size());
    std::vector<std::uint8_t> bytes;
    if (first) bytes = {0x78, 0x01};
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    if (last) {
        const std::size_t at = bytes.size();
        bytes.resize(at + 4);
        putBigEndian(bytes.data() + at, adler);
    }
    return writeChunk("IDAT", bytes.data(), bytes.size());
}

bool PngEncoder::filterIntoBlock(std::uint32_t y, const std::uint8_t* row, const std::uint8_t* above) {
    const std::uint32_t block = y / rowsPerBlock_;
    const std::uint32_t first = block * rowsPerBlock_;
    const std::uint32_t rows = std::min(rowsPerBlock_, height_ - first);
    // The block's bottom row comes first and sizes it; its top row completes it.
    if (y == first + rows - 1) filtered_.resize(std::size_t{rows} * (rowBytes_ + 1));
    filterRow(kernels_, filters_, row, above, rowBytes_, bytesPerPixel_,
              filtered_.data() + std::size_t{y - first} * (rowBytes_ + 1));
    return y != first || submitBlock(block);
}

void PngEncoder::collectOldest() {
    const ParallelDeflate::Piece piece = parallel_->takeOldest();
    pieces_[inFlight_.front()].bytes = *piece.bytes;
    inFlight_.pop_front();
}

bool PngEncoder::submitBlock(std::uint32_t block) {
    HeldPiece& held = pieces_[block];
    held.adler = adler32(1, filtered_.data(), filtered_.size());
    held.length = filtered_.size();
    const bool final = block + 1 == pieces_.size();
    if (parallel_) {
        parallel_->submit(filtered_, final);
        inFlight_.push_back(block);
        while (parallel_->full()) collectOldest();
        return true;
    }
    DeflateEncoder deflate(storedOnly_, Framing::AlignedPiece);
    const DeflateEncoder::Output out = deflate.compress(filtered_.data(), filtered_.size(), final);
    held.bytes.assign(out.data, out.data + out.size);
    filtered_.clear();
    return true;
}

bool PngEncoder::rowBottomFirst(const std::uint8_t* pixels) {
    const std::uint32_t y = rowsLeft_;
    // The row below has waited for this one, the row above it.
    if (y + 1 < height_ && !filterIntoBlock(y + 1, previous_.data(), pixels)) return false;
    if (y == 0) {
        std::fill(previous_.begin(), previous_.end(), std::uint8_t{0});
        return filterIntoBlock(0, pixels, previous_.data());
    }
    std::memcpy(previous_.data(), pixels, rowBytes_);
    return true;
}

bool PngEncoder::finishBottomFirst() {
    while (!inFlight_.empty()) collectOldest();
    std::uint32_t adler = 1;
    for (const HeldPiece& p : pieces_) adler = adler32Combine(adler, p.adler, p.length);
    for (std::size_t b = 0; b < pieces_.size(); ++b) {
        if (!writeIdat(pieces_[b].bytes, b == 0, b + 1 == pieces_.size(), adler)) return false;
        pieces_[b].bytes = {};  // given back as soon as written
    }
    return writeChunk("IEND", nullptr, 0);
}

bool PngEncoder::writePiece(const ParallelDeflate::Piece& piece) {
    // The zlib header goes before the first piece, the Adler-32 after the last.
    const bool first = firstPiece_;
    firstPiece_ = false;
    return writeIdat(*piece.bytes, first, piece.final, adler_);
}

bool PngEncoder::flushBlock(bool final) {
    if (parallel_) {
        adler_ = adler32(adler_, filtered_.data(), filtered_.size());
        parallel_->submit(filtered_, final);
        finalSubmitted_ = final;
        while (parallel_->full() || (final && parallel_->pending()))
            if (!writePiece(parallel_->takeOldest())) return false;
        return true;
    }
    const DeflateEncoder::Output out = deflate_.compress(filtered_.data(), filtered_.size(), final);
    filtered_.clear();
    return out.size == 0 || writeChunk("IDAT", out.data, out.size);
}

bool PngEncoder::row(const std::uint8_t* pixels) {
    if (!started_ || error_ != EncodeError::None) return fail(EncodeError::BadHeader);
    if (rowsLeft_ == 0) return fail(EncodeError::TooManyRows);
    --rowsLeft_;
    if (bottomFirst_) return rowBottomFirst(pixels);
    const std::size_t at = filtered_.size();
    filtered_.resize(at + 1 + rowBytes_);
    filterRow(kernels_, filters_, pixels, previous_.data(), rowBytes_, bytesPerPixel_, filtered_.data() + at);
    if (filters_ != FilterSet::None && filters_ != FilterSet::Sub) std::memcpy(previous_.data(), pixels, rowBytes_);
    if (filtered_.size() >= kBlockBytes) return flushBlock(rowsLeft_ == 0);
    return true;
}

bool PngEncoder::finish() {
    if (!started_ || error_ != EncodeError::None) return fail(EncodeError::BadHeader);
    if (rowsLeft_ != 0) return fail(EncodeError::TooFewRows);
    if (bottomFirst_) return finishBottomFirst() || fail(EncodeError::Output);
    // A block that ended with the last row already closed the stream.
    if (parallel_ ? !finalSubmitted_ : (!filtered_.empty() || !deflate_.finished())) {
        if (!flushBlock(true)) return false;
    }
    return writeChunk("IEND", nullptr, 0);
}

}  // namespace qohost::png
