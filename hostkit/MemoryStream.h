// A QoStream over bytes held in memory (not owned).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <qotgard/host/QoStream.h>

namespace qohost {

// Copies slices of a caller's buffer, which must stay alive as long as the stream is read. The
// position is shared by read, seek and tell, and open sets it back to 0 for a new pass.
class MemoryStream final : public QoStream {
public:
    MemoryStream(const std::uint8_t* data, std::size_t size)
        : data_(data), size_(static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX))) {}

    std::int32_t open(std::int32_t) override {
        position_ = 0;
        return 1;
    }
    std::int32_t auxQuery() override { return 1; }
    std::int32_t read(void* buffer, std::int32_t count) override {
        // Testing the position first keeps size_ - position_ from wrapping after a seek past the
        // end. With 10 bytes held and position 8, a request for 5 copies 2.
        if (count <= 0 || position_ >= size_) return 0;
        const std::uint32_t n = std::min(static_cast<std::uint32_t>(count), size_ - position_);
        std::memcpy(buffer, data_ + position_, n);
        position_ += n;
        return static_cast<std::int32_t>(n);
    }
    std::int32_t seek(std::int32_t offset, std::int32_t origin) override {
        // An origin other than 0, 1 or 2 keeps this value, so the call just reports the position.
        std::int64_t target = position_;
        if (origin == 0) target = static_cast<std::uint32_t>(offset);
        if (origin == 1) target = std::int64_t{position_} + offset;
        if (origin == 2) target = std::int64_t{size_} + offset;
        position_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(target, 0, UINT32_MAX));
        return static_cast<std::int32_t>(position_);
    }
    void auxNotify() override {}
    void close() override {}
    std::int32_t tell() override { return static_cast<std::int32_t>(position_); }

private:
    const std::uint8_t* data_;
    std::uint32_t size_;
    std::uint32_t position_ = 0;
};

}  // namespace qohost
