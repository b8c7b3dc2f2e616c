// The file's metadata as PNG chunks: gAMA, pHYs, and a tEXt (Latin-1) or
// iTXt (UTF-8 beyond ASCII) per text, as libpng would write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ImageAssembly.h"
#include "png/PngEncoder.h"

namespace qohost {

// The gAMA value (the inverse of the file's gamma, in units of 1/100000),
// when the file has one that PNG can carry.
std::optional<std::uint32_t> pngGamma(const ImageMetadata& m);

std::vector<png::Chunk> metadataChunks(const ImageMetadata& m);

}  // namespace qohost
