// A byte sink that keeps everything in memory (tests, benchmarks).
#pragma once

#include <vector>

#include "ByteSink.h"

namespace qohost::png {

class MemorySink final : public ByteSink {
public:
    bool write(const std::uint8_t* bytes, std::size_t size) override {
        data.insert(data.end(), bytes, bytes + size);
        return true;
    }
    std::vector<std::uint8_t> data;
};

}  // namespace qohost::png
