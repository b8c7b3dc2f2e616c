#include "RowStore.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qohost {

namespace {

constexpr std::size_t kBlockBytes = std::size_t{4} << 20;

// Null when the memory cannot be had.
std::uint8_t* mapBlock(std::uint64_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
}

// Memory set up ahead of the rows, this much at a time.
constexpr std::size_t kPopulateBytes = std::size_t{8} << 20;

}  // namespace

void MappedBytes::operator()(std::uint8_t* p) const {
    if (p != nullptr) ::munmap(p, bytes);
}

RowStore::~RowStore() = default;

HostError RowStore::reserve(std::uint32_t height, std::size_t rowBytes, MemoryBudget& budget) {
    height_ = height;
    rowBytes_ = std::max<std::size_t>(rowBytes, 1);
    const std::uint64_t whole = std::uint64_t{height_} * rowBytes_;
    // Pages of the block are touched only as rows arrive, so a file whose
    // data ends early costs only what it delivered.
    if (share_.take(budget, whole)) {
        rows_ = std::unique_ptr<std::uint8_t, MappedBytes>(mapBlock(whole), MappedBytes{whole});
        if (rows_) return {};
        share_.release();
    }
    spill_ = SpillFile::make();
    if (!spill_) return hostError(Cause::SpillFailed, SpillFile::failure(errno));
    // One row at least, whatever the budget: no conversion can do with less.
    std::uint64_t rows = std::clamp<std::uint64_t>(kBlockBytes / rowBytes_, 1, height_ == 0 ? 1 : height_);
    while (rows > 1 && !share_.take(budget, rows * rowBytes_)) rows /= 2;
    blockRows_ = static_cast<std::uint32_t>(rows);
    rows_ = std::unique_ptr<std::uint8_t, MappedBytes>(mapBlock(rows * rowBytes_), MappedBytes{rows * rowBytes_});
    if (!rows_) return hostError(Cause::OutOfMemory, "to hold rows that come bottom row first");
    blockStart_ = 0;
    blockFill_ = 0;
    return {};
}

std::uint8_t* RowStore::slot(std::uint32_t r) {
    if (!spilled()) {
        const std::size_t end = std::size_t{r + 1} * rowBytes_;
        if (end > populated_) {
            // One call makes the pages for many rows: a page fault per 4 KiB
            // costs more than decoding rows into them. Only a little ahead of
            // the rows, so that a file whose data ends early costs only what
            // it delivered. Advice only: where the kernel lacks it, pages
            // come one fault at a time.
            const std::size_t from = populated_ & ~std::size_t{4095};
            const std::size_t upto = std::min(std::size_t{height_} * rowBytes_, end + kPopulateBytes);
#ifdef MADV_POPULATE_WRITE
            ::madvise(rows_.get() + from, upto - from, MADV_POPULATE_WRITE);
#endif
            populated_ = upto;
        }
        return rows_.get() + std::size_t{r} * rowBytes_;
    }
    return rows_.get() + std::size_t{r - blockStart_} * rowBytes_;
}

HostError RowStore::flushBlock() {
    if (blockFill_ == 0) return {};
    if (!spill_->write(rows_.get(), std::size_t{blockFill_} * rowBytes_, std::uint64_t{blockStart_} * rowBytes_))
        return hostError(Cause::SpillFailed, SpillFile::failure(errno));
    blockStart_ += blockFill_;
    blockFill_ = 0;
    return {};
}

HostError RowStore::put(std::uint32_t) {
    if (!spilled()) return {};
    if (++blockFill_ == blockRows_) return flushBlock();
    return {};
}

const std::uint8_t* RowStore::back(std::uint32_t k, HostError& error) {
    const std::uint32_t r = height_ - 1 - k;
    if (!spilled()) return rows_.get() + std::size_t{r} * rowBytes_;
    if (k == 0) {
        // The last rows are still in memory; write them out so that every
        // block is read back the same way.
        error = flushBlock();
        if (error) return nullptr;
        blockStart_ = height_;
    }
    if (r < blockStart_ || k == 0) {
        const std::uint32_t first = r + 1 >= blockRows_ ? r + 1 - blockRows_ : 0;
        const std::size_t n = std::size_t{r - first + 1} * rowBytes_;
        if (!spill_->read(rows_.get(), n, std::uint64_t{first} * rowBytes_)) {
            error = hostError(Cause::SpillFailed, SpillFile::failure(errno));
            return nullptr;
        }
        blockStart_ = first;
    }
    return rows_.get() + std::size_t{r - blockStart_} * rowBytes_;
}

}  // namespace qohost
