// A QoStream over a file on disk. Positions are 32-bit, so files of 4 GiB or
// more are refused when the stream is opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/QoStream.h"

namespace qohost {

class FileStream final : public QoStream {
public:
    explicit FileStream(std::string path) : path_(std::move(path)) {}
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::int32_t open(std::int32_t mode) override;
    std::int32_t auxQuery() override { return 1; }
    std::int32_t read(void* buffer, std::int32_t count) override;
    std::int32_t seek(std::int32_t offset, std::int32_t origin) override;
    void auxNotify() override {}
    void close() override;
    std::int32_t tell() override { return static_cast<std::int32_t>(position_); }

    // Why the last open failed, in words for the user.
    const std::string& error() const { return error_; }
    std::uint64_t size() const { return size_; }

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint32_t position_ = 0;
    // Where the C stream really stands; a seek is issued only when they differ.
    std::uint64_t filePosition_ = 0;
    std::string error_;
};

}  // namespace qohost
