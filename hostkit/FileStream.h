// A QoStream over an open file descriptor, read with positioned reads so the
// module's seeks cost nothing. Positions are 32-bit: the caller refuses files
// of 4 GiB or more before making one. open() and close() only move the
// position: every pass over the file reads the same open file, whatever
// happens to its path meanwhile.
#pragma once

#include <cstdint>

#include <qotgard/host/QoStream.h>

namespace qohost {

class FileStream final : public QoStream {
public:
    // Takes ownership of fd, open for reading on a regular file whose stream
    // is the size bytes from offset base on.
    FileStream(int fd, std::uint32_t size, std::uint64_t base = 0) : fd_(fd), size_(size), base_(base) {}
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::int32_t open(std::int32_t mode) override;
    std::int32_t auxQuery() override { return 1; }
    std::int32_t read(void* buffer, std::int32_t count) override;
    std::int32_t seek(std::int32_t offset, std::int32_t origin) override;
    void auxNotify() override {}
    void close() override {}
    std::int32_t tell() override { return static_cast<std::int32_t>(position_); }

    std::uint32_t size() const { return size_; }
    // Whether a read failed for a reason other than the end of the file.
    bool failed() const { return failure_ != 0; }
    // The errno of the first such failure, or 0.
    int failure() const { return failure_; }

private:
    int fd_;
    std::uint32_t size_;
    std::uint64_t base_;
    std::uint32_t position_ = 0;
    int failure_ = 0;
};

}  // namespace qohost
