/*
 * Keeps a buffer of file bytes ahead of the row decoders. The sizes are planned first, then the
 * buffer is allocated, and a restart empties it and places the stream before the first refill.
 * Forward refills move the unread bytes to the front and read behind them; the backward one
 * replaces the block and walks its rows from the end, with the file position falling block by
 * block.
 */
#include "ReadWindow.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "StreamRead.h"

namespace qotgard {

namespace {
// The window starts on a cache line, so that wide loads of whole rows do not
// straddle lines.
constexpr std::align_val_t kAlignment{64};
}  // namespace

void ReadWindow::plan(std::uint32_t rowBytes, std::uint32_t width, std::uint32_t bytesPerPixel, bool compressed,
                      std::uint32_t dataStart, std::uint32_t fileSize, std::uint32_t stampRowBytes) {
    size_ = 0;
    runLengthMargin_ = 0;
    if (rowBytes != 0) {
        // Rows of 3000 bytes give 21 rows, 63000 bytes; a row of 70000 divides to 0 and is raised
        // to one.
        size_ = std::max(WholeRowBytes / rowBytes, 1u) * rowBytes;
        if (compressed) {
            // A row of one-pixel packets takes a header and a value per pixel; a
            // margin below that would fail rows whose data is in the file.
            const std::uint32_t fourThirds = (4 * rowBytes + 1) / 3;
            // For 100 one-byte pixels the first rule gives 133 and the second 200, which wins.
            runLengthMargin_ = std::max(fourThirds, width * (bytesPerPixel + 1));
            // Room for the margin plus as much fresh data again per refill.
            size_ = std::max(size_, 2 * runLengthMargin_);
        }
        // The rest of the file fits in one fill, so nothing needs topping up early and the margin
        // drops to 0.
        if (dataStart <= fileSize && fileSize - dataStart < size_) {
            size_ = fileSize - dataStart;
            runLengthMargin_ = 0;
        }
    }
    capacity_ = std::max({size_, stampRowBytes, 1u});
    stampBlock_ = stampRowBytes == 0 ? capacity_ : capacity_ / stampRowBytes * stampRowBytes;
    // Has to follow the margin's calculation, because it copies the margin into refillMark_.
    selectStamp(false);
}

bool ReadWindow::allocate() {
    release();
    buffer_ = static_cast<std::uint8_t*>(::operator new[](capacity_, kAlignment, std::nothrow));
    cursor_ = buffer_;
    available_ = 0;
    moreData_ = false;
    return buffer_ != nullptr;
}

void ReadWindow::release() {
    if (buffer_ != nullptr) ::operator delete[](buffer_, kAlignment);
    buffer_ = nullptr;
    cursor_ = nullptr;
}

void ReadWindow::selectStamp(bool stamp) {
    stampSelected_ = stamp;
    refillMark_ = stamp ? 0 : runLengthMargin_;
}

std::uint32_t ReadWindow::blockLimit(std::uint32_t rowBytes) const {
    return std::max(stampSelected_ ? stampBlock_ : size_, rowBytes);
}

void ReadWindow::restart(QoStream& stream, std::uint32_t position) {
    filePosition_ = position;
    stream.seek(static_cast<std::int32_t>(position), 0);
    cursor_ = buffer_;
    available_ = 0;
    moreData_ = true;
}

void ReadWindow::refillRunLength(QoStream& stream) {
    if (!moreData_ || available_ > refillMark_) return;
    std::memmove(buffer_, cursor_, available_);
    cursor_ = buffer_;
    available_ += readStream(stream, buffer_ + available_, size_ - available_);
    moreData_ = available_ == size_;
}

bool ReadWindow::refillTopFirst(QoStream& stream, std::uint32_t rowBytes) {
    if (rowBytes > capacity_) return false;
    if (available_ >= rowBytes) return true;
    const std::uint32_t limit = blockLimit(rowBytes);
    std::memmove(buffer_, cursor_, available_);
    cursor_ = buffer_;
    // After a short read no further read is tried; the bytes still held serve the remaining rows.
    if (moreData_) {
        available_ += readStream(stream, buffer_ + available_, limit - available_);
        moreData_ = available_ == limit;
    }
    return available_ >= rowBytes;
}

bool ReadWindow::refillBottomFirst(QoStream& stream, std::uint32_t rowsLeft, std::uint32_t rowBytes) {
    if (rowBytes > capacity_) return false;
    if (available_ >= rowBytes) return true;
    const std::uint32_t limit = blockLimit(rowBytes);
    // With 3000-byte rows, a limit of 63000 and 33 rows ending at offset 100000, the first block
    // takes 63000 and leaves 37000. The 12 rows left then make 36000, which stops at offset 1000,
    // where the rows begin.
    std::uint64_t n = filePosition_ > limit ? limit : std::uint64_t{rowsLeft} * rowBytes;
    n = std::min<std::uint64_t>({n, limit, filePosition_});
    const auto block = static_cast<std::uint32_t>(n);
    filePosition_ -= block;
    stream.seek(static_cast<std::int32_t>(filePosition_), 0);
    // The block's rows are consumed from its end: a short read leaves none whole.
    if (readStream(stream, buffer_, block) != block || block < rowBytes) {
        available_ = 0;
        return false;
    }
    available_ = block;
    cursor_ = buffer_ + block - rowBytes;
    return true;
}

void ReadWindow::stepRow(std::uint32_t rowBytes, bool topRowFirst) {
    available_ -= rowBytes;
    if (topRowFirst) {
        cursor_ += rowBytes;
    } else if (available_ >= rowBytes) {
        // With less than a row left the cursor stays, as stepping back would leave the buffer; the
        // next refill sets it anew.
        cursor_ -= rowBytes;
    }
}

}  // namespace qotgard
