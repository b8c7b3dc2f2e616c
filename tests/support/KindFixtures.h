// One file of each kind in both row orders and both compressions, large
// enough that reading it refills the window several times (and, for rows
// stored bottom first, reads blocks backwards), with a postage stamp, and
// the rows the module must deliver for the image and for the stamp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TgaBuilder.h"

struct KindFixture {
    std::string name;
    std::uint32_t width = 0, height = 0;
    std::uint32_t bytesPerPixel = 0;
    bool compressed = false;
    bool topFirst = false;
    Bytes file;
    Bytes rows;       // every row in delivery order, width x (1 or 4) bytes each
    Bytes stampRows;  // the stamp's rows, likewise
    static constexpr std::uint32_t stampWidth = 9, stampHeight = 5;
    // Rows delivered bottom row first (run-length data stored so).
    bool bottomFirstDelivery() const { return compressed && !topFirst; }
};

// At least minPixelBytes of pixel data per file.
std::vector<KindFixture> kindFixtures(std::size_t minPixelBytes);
