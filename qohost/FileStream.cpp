/*
 * Serves a file on disk through open, read, seek and close, with a 32-bit position of its own.
 * Seeking only changes that number; the next read moves the C stream to it. A failed open returns
 * 0 and leaves its reason in error_, and reads then give 0 bytes.
 */
#include "FileStream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qohost {

FileStream::~FileStream() { close(); }

std::int32_t FileStream::open(std::int32_t) {
    close();
    error_.clear();
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        error_ = std::strerror(errno);
        return 0;
    }
    if (S_ISDIR(st.st_mode)) {
        error_ = "is a directory";
        return 0;
    }
    // The largest size accepted is 4294967295 bytes, so every offset in the file fits position_.
    if (static_cast<std::uint64_t>(st.st_size) > UINT32_MAX) {
        error_ = "larger than 4 GiB, beyond what 32-bit TGA offsets can address";
        return 0;
    }
    file_ = std::fopen(path_.c_str(), "rb");
    if (file_ == nullptr) {
        error_ = std::strerror(errno);
        return 0;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    position_ = 0;
    filePosition_ = 0;
    return 1;
}

std::int32_t FileStream::read(void* buffer, std::int32_t count) {
    if (file_ == nullptr || count <= 0 || position_ >= size_) return 0;
    // Reads that follow on from each other skip the fseeko; after a failed one filePosition_ is
    // unchanged, so the next read tries again.
    if (filePosition_ != position_) {
        if (fseeko(file_, static_cast<off_t>(position_), SEEK_SET) != 0) return 0;
        filePosition_ = position_;
    }
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(count), file_);
    position_ += static_cast<std::uint32_t>(got);
    filePosition_ += got;
    return static_cast<std::int32_t>(got);
}

std::int32_t FileStream::seek(std::int32_t offset, std::int32_t origin) {
    std::int64_t target = position_;
    switch (origin) {
        // An offset of -1 thus means 4294967295, not one byte before the start.
        case 0: target = static_cast<std::uint32_t>(offset); break;  // offsets from the start are unsigned
        case 1: target = std::int64_t{position_} + offset; break;
        case 2: target = static_cast<std::int64_t>(size_) + offset; break;
        default: return static_cast<std::int32_t>(position_);
    }
    // A target past the end is kept, and read returns 0 there; one before the start becomes 0.
    position_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(target, 0, UINT32_MAX));
    return static_cast<std::int32_t>(position_);
}

void FileStream::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

}  // namespace qohost
