// Reads through a host stream, believing only in bytes it can have given.
#pragma once

#include <algorithm>
#include <cstdint>

#include "../host/QoStream.h"

namespace qotgard {

// The count read, between 0 and count whatever the stream claims.
inline std::uint32_t readStream(QoStream& stream, std::uint8_t* into, std::uint32_t count) {
    const std::int32_t got = stream.read(into, static_cast<std::int32_t>(count));
    if (got <= 0) return 0;
    return std::min(static_cast<std::uint32_t>(got), count);
}

}  // namespace qotgard
