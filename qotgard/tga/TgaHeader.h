// The 18-byte TGA file header, kept as the bytes read from the file and
// normalised in place: applyDepthRule() turns the depth byte from bits per
// pixel into bytes per pixel, and dropRunLengthFlag() takes the run-length 8
// off the image type. The accessors of those two bytes say which form they read.
#pragma once

#include <array>
#include <cstdint>

#include "LittleEndian.h"

namespace qotgard {

class TgaHeader {
public:
    static constexpr std::uint32_t Size = 18;

    std::array<std::uint8_t, Size> bytes{};

    std::uint8_t idLength() const { return bytes[0]; }
    std::uint8_t colorMapType() const { return bytes[1]; }
    // Before dropRunLengthFlag: as stored (9 to 11 for run-length data);
    // after it: the kind of image alone.
    std::uint8_t imageType() const { return bytes[2]; }
    std::uint16_t colorMapFirstEntry() const { return le16(&bytes[3]); }
    std::uint16_t colorMapLength() const { return le16(&bytes[5]); }
    std::uint8_t colorMapEntrySize() const { return bytes[7]; }
    std::uint16_t imageWidth() const { return le16(&bytes[12]); }
    std::uint16_t imageHeight() const { return le16(&bytes[14]); }
    // The depth byte before the depth rule: bits per pixel as stored.
    std::uint8_t bitsPerPixel() const { return bytes[16]; }
    // The depth byte after the depth rule: bytes per pixel.
    std::uint8_t bytesPerPixel() const { return bytes[16]; }
    std::uint8_t descriptor() const { return bytes[17]; }

    bool topRowFirst() const { return (descriptor() & 0x20) != 0; }
    std::uint8_t alphaBits() const { return descriptor() & 0x0F; }

    // Replaces bits per pixel by bytes per pixel: 15 counts as 16, then divide by 8.
    // Uncompressed grey of 1 bit per pixel (Pillow's bilevel images) is
    // packed 8 pixels to a byte: it counts as 1 byte, its rows as packed bits.
    void applyDepthRule() {
        std::uint8_t depth = bytes[16];
        packedBits_ = depth == 1 && bytes[2] == 3;
        if (packedBits_) depth = 8;
        if (depth == 15) depth = 16;
        bytes[16] = static_cast<std::uint8_t>(depth / 8);
    }
    // After the depth rule: pixels are single bits, the first in a byte's top bit.
    bool packedBits() const { return packedBits_; }

    // Bytes a colour-map entry takes in the file: 15-bit entries are stored
    // in two bytes like 16-bit ones.
    std::uint32_t colorMapEntryBytes() const { return (colorMapEntrySize() + 7u) / 8u; }

    // After the depth rule: the four conditions every readable header meets.
    // Colour-map entries are whole bytes, or the 15 bits that common writers use.
    bool isWellFormed() const {
        const std::uint8_t bpp = bytesPerPixel();
        const std::uint8_t entry = colorMapEntrySize();
        return colorMapType() <= 1 && bpp >= 1 && bpp <= 4 && ((entry & 7) == 0 || entry == 15) &&
               (descriptor() & 0xC0) == 0;
    }

    // Image types above 8 carry the run-length flag; takes it off once.
    void dropRunLengthFlag() {
        if (bytes[2] > 8) bytes[2] = static_cast<std::uint8_t>(bytes[2] - 8);
    }

private:
    bool packedBits_ = false;
};

}  // namespace qotgard
