// A read-only view of a TGA file's own records: the header, the Image ID, the
// TGA 2.0 footer and the extension area. A host reads them for what no tag
// carries (the right-to-left bit, the Image ID, the extension area's texts)
// and to say what a file holds when the module does not read it; for
// everything else the module's tags are the answer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qotgard/host/QoStream.h>

namespace qohost {

struct TgaHeaderRecord {
    static constexpr std::uint32_t Size = 18;

    std::uint8_t idLength = 0;
    std::uint8_t colorMapType = 0;
    std::uint8_t imageType = 0;
    std::uint16_t colorMapFirstEntry = 0;
    std::uint16_t colorMapLength = 0;
    std::uint8_t colorMapEntrySize = 0;  // bits
    std::uint16_t xOrigin = 0;
    std::uint16_t yOrigin = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t pixelDepth = 0;  // bits, as stored
    std::uint8_t descriptor = 0;

    // 1 colour-mapped, 2 true colour, 3 grey; other types as they are.
    std::uint8_t baseType() const { return imageType > 8 && imageType < 16 ? imageType - 8 : imageType; }
    bool runLength() const { return imageType >= 9 && imageType <= 11; }
    std::uint8_t alphaBits() const { return descriptor & 0x0F; }
    bool rightToLeft() const { return (descriptor & 0x10) != 0; }
    bool topRowFirst() const { return (descriptor & 0x20) != 0; }
    std::uint32_t bytesPerPixel() const { return (pixelDepth == 15 ? 16u : pixelDepth) / 8u; }
    // Uncompressed grey of 1 bit per pixel, eight pixels to a byte (Pillow's bilevel images).
    bool packedBits() const { return pixelDepth == 1 && imageType == 3; }
    // Bytes a stored row takes, for uncompressed data.
    std::uint64_t rowBytes() const {
        return packedBits() ? (std::uint64_t{width} + 7) / 8 : std::uint64_t{width} * bytesPerPixel();
    }
    std::uint64_t colorMapBytes() const {
        return colorMapType == 1 ? std::uint64_t{colorMapLength} * ((colorMapEntrySize + 7u) / 8u) : 0;
    }
    // Where the image data starts: after the header, the Image ID and the colour map.
    std::uint64_t dataStart() const { return Size + std::uint64_t{idLength} + colorMapBytes(); }
};

struct TgaFooterRecord {
    static constexpr std::uint32_t Size = 26;

    std::uint32_t extensionOffset = 0;  // 0: no extension area
    std::uint32_t developerDirectoryOffset = 0;
};

struct TgaDate {
    std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Text fields hold the bytes up to the field's first zero, without the
// blanks that pad them; any other byte is kept as stored.
struct TgaExtensionRecord {
    static constexpr std::uint32_t Size = 495;

    std::uint16_t extensionSize = 0;  // as stored; 495 in a well-formed file
    std::string authorName;
    std::array<std::string, 4> authorComments;
    std::optional<TgaDate> date;  // absent when not given (all zero) or not a real date
    std::string jobName;
    std::array<std::uint16_t, 3> jobTime{};  // hours, minutes, seconds
    std::string softwareId;
    std::uint16_t softwareVersion = 0;  // times 100; 0 when not given
    char softwareVersionLetter = ' ';
    std::uint32_t keyColor = 0;
    std::uint16_t pixelAspectNumerator = 0;
    std::uint16_t pixelAspectDenominator = 0;
    std::uint16_t gammaNumerator = 0;
    std::uint16_t gammaDenominator = 0;
    std::uint32_t colorCorrectionOffset = 0;
    std::uint32_t postageStampOffset = 0;
    std::uint32_t scanLineTableOffset = 0;
    std::uint8_t attributesType = 0;
};

struct TgaRecords {
    std::uint64_t fileSize = 0;
    std::optional<TgaHeaderRecord> header;        // the file holds the 18 bytes of one
    std::string imageId;                          // as stored (any bytes); empty unless wholly in the file
    std::optional<TgaFooterRecord> footer;        // TGA 2.0 files: the last 26 bytes carry the signature
    std::optional<TgaExtensionRecord> extension;  // the footer names one that lies wholly in the file
};

// Reads the records through a closed stream and leaves it closed. Nothing
// when the stream does not open.
std::optional<TgaRecords> readTgaRecords(QoStream& stream);

// ISO 8601: "2026-12-24T17:05:00".
std::string dateText(const TgaDate& date);
// The software ID with its version, e.g. "Paint 2.10b".
std::string softwareText(const TgaExtensionRecord& extension);
// The offset of a postage stamp that the extension area places where the
// file has no room for its two size bytes, else nothing.
std::optional<std::uint32_t> stampPastEnd(const TgaRecords& records);
// The pixel aspect ratio (width : height) where the file gives one; either
// part 0 gives none.
std::optional<std::pair<std::uint16_t, std::uint16_t>> pixelAspect(const TgaRecords& records);
// The author comment lines up to the last that is not empty: blank lines
// between them are the author's layout and stay.
std::vector<std::string> commentLines(const TgaExtensionRecord& extension);

}  // namespace qohost
