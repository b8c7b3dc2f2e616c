// Where an encoder's bytes go.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qohost {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // False when the bytes could not be written; later writes may be dropped.
    virtual bool write(const std::uint8_t* bytes, std::size_t count) = 0;
};

}  // namespace qohost
