// The 18-byte TGA file header, kept as the bytes read from the file and
// normalised in place: after applyDepthRule() pixelDepth() holds bytes per
// pixel, and dropRunLengthFlag() takes the run-length 8 off imageType().
#pragma once

#include <array>
#include <cstdint>

#include "LittleEndian.h"

namespace tga {

class TgaHeader {
public:
    static constexpr std::uint32_t Size = 18;

    std::array<std::uint8_t, Size> bytes{};

    std::uint8_t idLength() const { return bytes[0]; }
    std::uint8_t colorMapType() const { return bytes[1]; }
    std::uint8_t imageType() const { return bytes[2]; }
    std::uint16_t colorMapFirstEntry() const { return le16(&bytes[3]); }
    std::uint16_t colorMapLength() const { return le16(&bytes[5]); }
    std::uint8_t colorMapEntrySize() const { return bytes[7]; }
    std::uint16_t xOrigin() const { return le16(&bytes[8]); }
    std::uint16_t yOrigin() const { return le16(&bytes[10]); }
    std::uint16_t imageWidth() const { return le16(&bytes[12]); }
    std::uint16_t imageHeight() const { return le16(&bytes[14]); }
    std::uint8_t pixelDepth() const { return bytes[16]; }
    std::uint8_t descriptor() const { return bytes[17]; }

    bool topRowFirst() const { return (descriptor() & 0x20) != 0; }
    std::uint8_t alphaBits() const { return descriptor() & 0x0F; }

    // Replaces pixelDepth by bytes per pixel: 15 counts as 16, then divide by 8.
    void applyDepthRule() {
        std::uint8_t depth = bytes[16];
        if (depth == 15) depth = 16;
        bytes[16] = static_cast<std::uint8_t>(depth / 8);
    }

    // After the depth rule: the four conditions every readable header meets.
    bool isWellFormed() const {
        const std::uint8_t bpp = pixelDepth();
        return colorMapType() <= 1 && bpp >= 1 && bpp <= 4 && (colorMapEntrySize() & 7) == 0 &&
               (descriptor() & 0xC0) == 0;
    }

    // Image types above 8 carry the run-length flag; takes it off once.
    void dropRunLengthFlag() {
        if (bytes[2] > 8) bytes[2] = static_cast<std::uint8_t>(bytes[2] - 8);
    }
};

}  // namespace tga
