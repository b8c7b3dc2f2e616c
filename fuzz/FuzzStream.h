// A QoStream over the fuzzer's input; no allocation, no recording.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/QoStream.h"

// Serves reads from a borrowed buffer, which must outlive the stream. read copies from the current
// position and advances it, open rewinds it to 0 and seek moves it, while close leaves it alone.
// Running out of data is no error: a read at or past the end gives 0 bytes.
class FuzzStream final : public QoStream {
public:
    FuzzStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(std::min<std::size_t>(size, 1u << 30)) {}
    std::int32_t open(std::int32_t) override {
        position_ = 0;
        return 1;
    }
    std::int32_t auxQuery() override { return 1; }
    std::int32_t read(void* buffer, std::int32_t count) override {
        if (count <= 0 || position_ >= size_) return 0;
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), size_ - position_);
        std::memcpy(buffer, data_ + position_, n);
        position_ += n;
        return static_cast<std::int32_t>(n);
    }
    std::int32_t seek(std::int32_t offset, std::int32_t origin) override {
        // An offset from the start is taken as unsigned, so -1 means 4294967295. The other two
        // sums are made in 64 bits, so a negative result reaches the clamp and becomes 0.
        std::int64_t t = origin == 0 ? std::int64_t(std::uint32_t(offset))
                         : origin == 1 ? std::int64_t(position_) + offset
                                       : std::int64_t(size_) + offset;
        position_ = static_cast<std::size_t>(std::clamp<std::int64_t>(t, 0, UINT32_MAX));
        return static_cast<std::int32_t>(position_);
    }
    void auxNotify() override {}
    void close() override {}
    std::int32_t tell() override { return static_cast<std::int32_t>(position_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};
