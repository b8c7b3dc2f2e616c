/*
 * Reads a window of a file, size_ bytes from base_ on, through a descriptor the object owns until
 * it is destroyed. open and seek touch just position_; read adds it to base_ for pread, so the
 * descriptor's own offset plays no part.
 */
#include <qotgard/host/kit/FileStream.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qohost {

FileStream::~FileStream() {
    if (fd_ >= 0) ::close(fd_);
}

std::int32_t FileStream::open(std::int32_t) {
    position_ = 0;
    return fd_ >= 0 ? 1 : 0;
}

std::int32_t FileStream::read(void* buffer, std::int32_t count) {
    if (fd_ < 0 || count <= 0 || position_ >= size_) return 0;
    // The size was taken when the file was opened; a file that shrinks since
    // simply ends early.
    std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(count), size_ - position_);
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    // pread may deliver less than asked, so the loop goes on until want is met, the file ends or
    // an error stops it. Bytes already read still count, and failure_ keeps the first error.
    while (got < want) {
        const ssize_t n =
            ::pread(fd_, out + got, want - got, static_cast<off_t>(base_ + position_) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && failure_ == 0) failure_ = errno != 0 ? errno : EIO;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    position_ += static_cast<std::uint32_t>(got);
    return static_cast<std::int32_t>(got);
}

std::int32_t FileStream::seek(std::int32_t offset, std::int32_t origin) {
    std::int64_t target = position_;
    switch (origin) {
        case 0: target = static_cast<std::uint32_t>(offset); break;  // offsets from the start are unsigned
        case 1: target = std::int64_t{position_} + offset; break;
        case 2: target = static_cast<std::int64_t>(size_) + offset; break;
        default: return static_cast<std::int32_t>(position_);
    }
    // A position past size_ is allowed; read then returns 0.
    position_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(target, 0, UINT32_MAX));
    return static_cast<std::int32_t>(position_);
}

}  // namespace qohost
