// Whether a block's bytes repeat at distances runs do not reach (text,
// drawings, tiled pictures), judged from anchors: the places whose next 4
// bytes hash to a multiple of 8, which a repeated stretch holds at the same
// places in each copy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qohost::png {

// Bit k set when p + k is an anchor, for k below 32; reads p[0] to p[39].
using AnchorFn = std::uint32_t (*)(const std::uint8_t* p);
AnchorFn bestAnchors();
std::uint32_t anchorsPortable(const std::uint8_t* p);

bool repeatsFarBack(const std::uint8_t* d, std::size_t n);

}  // namespace qohost::png
