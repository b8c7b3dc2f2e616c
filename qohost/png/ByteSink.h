// Where an encoder's bytes go: a file, a temporary file, memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qohost::png {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // False when the bytes could not be taken; the writer then stops.
    virtual bool write(const std::uint8_t* bytes, std::size_t size) = 0;
};

// Collects everything in memory (tests, benchmarks).
class MemorySink final : public ByteSink {
public:
    bool write(const std::uint8_t* bytes, std::size_t size) override {
        data.insert(data.end(), bytes, bytes + size);
        return true;
    }
    std::vector<std::uint8_t> data;
};

}  // namespace qohost::png
