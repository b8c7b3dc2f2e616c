// A plain decoder written independently of the module, one pixel at a time,
// for comparing the module's rows against.
#pragma once

#include <cstdint>
#include <vector>

#include "TgaBuilder.h"

struct ReferenceImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytesPerPixel = 0;
    // Rows in the order the module delivers them, in its output format.
    std::vector<Bytes> rows;
    // Number of rows whose data was complete in the file.
    std::uint32_t completeRows = 0;
    // Colour-mapped images: 256 entries of blue, green, red as the host gets
    // them, unless the map's alpha varies, when rows are R, G, B, A instead.
    Bytes palette;
    bool mappedToRgba = false;
};

// Decodes the main image of a file whose header the module accepts.
ReferenceImage referenceDecode(const Bytes& file);
