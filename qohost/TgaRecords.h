// A read-only view of a TGA file's own records, read by the host through a
// QoStream: the header, the Image ID, the footer and the extension area. It
// needs nothing from the module, so a host can say what a file holds even
// when the module does not read it. Every field is read at its fixed offset
// with explicit little-endian accessors.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/QoStream.h"

namespace qohost {

struct TgaHeaderRecord {
    std::uint8_t idLength = 0;
    std::uint8_t colorMapType = 0;
    std::uint8_t imageType = 0;
    std::uint16_t colorMapFirst = 0;
    std::uint16_t colorMapLength = 0;
    std::uint8_t colorMapEntrySize = 0;
    std::uint16_t xOrigin = 0, yOrigin = 0;
    std::uint16_t width = 0, height = 0;
    std::uint8_t pixelDepth = 0;
    std::uint8_t descriptor = 0;

    std::uint8_t baseType() const { return imageType > 8 && imageType < 16 ? imageType - 8 : imageType; }
    bool runLength() const { return imageType >= 9 && imageType <= 11; }
    bool topRowFirst() const { return (descriptor & 0x20) != 0; }
    bool rightToLeft() const { return (descriptor & 0x10) != 0; }
    std::uint8_t alphaBits() const { return descriptor & 0x0F; }
    std::uint32_t bytesPerPixel() const { return (pixelDepth == 15 ? 16u : pixelDepth) / 8u; }
    std::uint64_t colorMapBytes() const {
        return colorMapType == 1 ? std::uint64_t{colorMapLength} * ((colorMapEntrySize + 7u) / 8u) : 0;
    }
    std::uint64_t dataStart() const { return 18 + std::uint64_t{idLength} + colorMapBytes(); }
};

struct TgaDate {
    std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct TgaExtensionRecord {
    std::string author;
    std::array<std::string, 4> comments;
    std::optional<TgaDate> date;  // absent when all zero or not a real date
    std::string job;
    std::string software;
    std::uint16_t softwareVersion = 0;  // times 100
    char softwareLetter = ' ';
    std::uint16_t aspectNumerator = 0, aspectDenominator = 0;
    std::uint16_t gammaNumerator = 0, gammaDenominator = 0;
    std::uint32_t stampOffset = 0;
    std::uint8_t attributesType = 0;
};

struct TgaRecords {
    std::uint64_t fileSize = 0;
    bool hasHeader = false;  // the file holds 18 bytes or more
    TgaHeaderRecord header;
    std::string imageId;  // as stored (may hold any bytes)
    bool hasFooter = false;  // the TGA 2.0 signature
    std::uint32_t extensionOffset = 0, developerOffset = 0;
    std::optional<TgaExtensionRecord> extension;
};

// The stream must be closed; it is left closed.
TgaRecords readTgaRecords(QoStream& stream);

// ISO 8601: "2026-12-24T17:05:00".
std::string dateText(const TgaDate& date);
// The software ID with its version, e.g. "Paint 2.10b".
std::string softwareText(const TgaExtensionRecord& extension);
// The author comment lines that are not empty.
std::vector<std::string> commentLines(const TgaExtensionRecord& extension);

}  // namespace qohost
