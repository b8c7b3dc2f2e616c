// Composes TGA files in code: header, image ID, colour map, pixel data in
// either row order or as run-length packets, postage stamp, extension area
// and footer. Every field can be set to a hostile value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Run-length packets, written one by one.
class Packets {
public:
    // A repeat packet of count pixels (1 to 128) with one value.
    Packets& repeat(unsigned count, const Bytes& value);
    // A raw packet with one value per pixel; values.size() must be a multiple of bpp.
    Packets& raw(unsigned bpp, const Bytes& values);
    Packets& bytes(const Bytes& b);
    const Bytes& data() const { return out_; }

private:
    Bytes out_;
};

enum class Packing { OnePixelRaw, LongRepeats, Greedy };

// Encodes pixels (file encoding, rows in file order) as run-length packets
// that may cross row ends.
Bytes encodeRunLength(const Bytes& pixels, unsigned bpp, Packing packing);

// Reorders rows given top row first into the file's order.
Bytes storeRows(const Bytes& topFirst, std::size_t rowBytes, bool topRowFirst);

struct TgaBuilder {
    std::uint8_t colorMapType = 0;
    std::uint8_t imageType = 2;
    std::uint16_t colorMapFirstEntry = 0;
    std::uint16_t colorMapLength = 0;
    std::uint8_t colorMapEntrySize = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t pixelDepth = 24;
    std::uint8_t descriptor = 0x20;
    std::optional<std::uint8_t> idLengthOverride;

    Bytes imageId;
    Bytes colorMap;
    Bytes imageData;  // exactly as stored in the file

    // Postage stamp: written ahead of the extension area, its offset entered
    // in the area unless stampOffsetOverride says otherwise.
    bool withStamp = false;
    std::uint8_t stampWidth = 0;
    std::uint8_t stampHeight = 0;
    Bytes stampData;
    std::optional<std::uint32_t> stampOffsetOverride;

    bool withExtension = false;
    std::array<std::uint8_t, 495> extension{};
    std::optional<std::uint32_t> extensionOffsetOverride;

    bool withFooter = false;
    std::string signature = "TRUEVISION-XFILE";
    Bytes trailing;  // bytes after the data and before the footer

    // Sets a 16-bit field of the extension area and turns the area on.
    TgaBuilder& ext16(unsigned offset, std::uint16_t value);
    TgaBuilder& ext32(unsigned offset, std::uint32_t value);
    TgaBuilder& extText(unsigned offset, const std::string& text);
    TgaBuilder& aspect(std::uint16_t num, std::uint16_t den) { return ext16(474, num).ext16(476, den); }
    TgaBuilder& gamma(std::uint16_t num, std::uint16_t den) { return ext16(478, num).ext16(480, den); }
    TgaBuilder& attributes(std::uint8_t type);
    TgaBuilder& stamp(std::uint8_t w, std::uint8_t h, const Bytes& data);

    // Where build() places things; valid after build().
    std::uint32_t dataStart = 0;
    std::uint32_t stampOffset = 0;
    std::uint32_t extensionOffset = 0;

    Bytes build();
};

// Deterministic test content: n bytes from a seed.
Bytes patternBytes(std::size_t n, std::uint32_t seed);
