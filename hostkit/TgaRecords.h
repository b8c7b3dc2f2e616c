// A read-only view of a TGA file's own records: the header, the TGA 2.0
// footer and the extension area. A host reads them for what no tag carries,
// such as the right-to-left bit and the extension area's texts; for
// everything else the module's tags are the answer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <qotgard/host/QoStream.h>

namespace qohost {

struct TgaHeaderRecord {
    static constexpr std::uint32_t Size = 18;

    std::uint8_t idLength = 0;
    std::uint8_t colorMapType = 0;
    std::uint8_t imageType = 0;  // 9 to 11: run-length encoded
    std::uint16_t colorMapFirstEntry = 0;
    std::uint16_t colorMapLength = 0;
    std::uint8_t colorMapEntrySize = 0;  // bits
    std::uint16_t xOrigin = 0;
    std::uint16_t yOrigin = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t pixelDepth = 0;  // bits, as stored
    std::uint8_t descriptor = 0;

    std::uint8_t alphaBits() const { return descriptor & 0x0F; }
    bool rightToLeft() const { return (descriptor & 0x10) != 0; }
    bool topRowFirst() const { return (descriptor & 0x20) != 0; }
};

struct TgaFooterRecord {
    static constexpr std::uint32_t Size = 26;

    std::uint32_t extensionOffset = 0;  // 0: no extension area
    std::uint32_t developerDirectoryOffset = 0;
};

// Text fields hold the bytes up to the field's first zero, as stored
// (trailing spaces included).
struct TgaExtensionRecord {
    static constexpr std::uint32_t Size = 495;

    std::uint16_t extensionSize = 0;  // as stored; 495 in a well-formed file
    std::string authorName;
    std::array<std::string, 4> authorComments;
    std::array<std::uint16_t, 6> dateTime{};  // month, day, year, hour, minute, second; all 0 when not given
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
    TgaHeaderRecord header;
    std::optional<TgaFooterRecord> footer;        // TGA 2.0 files: the last 26 bytes carry the signature
    std::optional<TgaExtensionRecord> extension;  // the footer names one that lies wholly in the file
};

// Reads the records through a closed stream and leaves it closed. Nothing
// when the stream does not open or is shorter than a header.
std::optional<TgaRecords> readTgaRecords(QoStream& stream);

}  // namespace qohost
