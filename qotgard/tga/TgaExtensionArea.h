// Accessors for the 495-byte TGA 2.0 extension area, over bytes owned elsewhere.
#pragma once

#include <cstdint>
#include <string>

#include "LittleEndian.h"

namespace qotgard {

class TgaExtensionArea {
public:
    static constexpr std::uint32_t Size = 495;

    explicit TgaExtensionArea(const std::uint8_t* bytes) : p_(bytes) {}

    std::uint16_t pixelAspectNumerator() const { return le16(p_ + 474); }
    std::uint16_t pixelAspectDenominator() const { return le16(p_ + 476); }
    std::uint16_t gammaNumerator() const { return le16(p_ + 478); }
    std::uint16_t gammaDenominator() const { return le16(p_ + 480); }
    std::uint32_t postageStampOffset() const { return le32(p_ + 486); }
    std::uint8_t attributesType() const { return p_[494]; }

    // Text fields and stamps, for hosts that show them (qotga info); the reader
    // itself does not use them.
    std::string authorName() const { return text(2, 41); }
    std::string authorComment(int line) const { return text(43 + 81 * line, 81); }
    std::string jobName() const { return text(379, 41); }
    std::string softwareId() const { return text(426, 41); }
    // Month, day, year, hour, minute, second.
    std::uint16_t dateTime(int index) const { return le16(p_ + 367 + 2 * index); }
    std::uint16_t jobTime(int index) const { return le16(p_ + 420 + 2 * index); }
    std::uint16_t softwareVersion() const { return le16(p_ + 467); }
    char softwareVersionLetter() const { return static_cast<char>(p_[469]); }

private:
    // A fixed field holding text up to its first zero byte; never reads past the field.
    std::string text(int offset, int size) const {
        std::string s;
        for (int i = 0; i < size && p_[offset + i] != 0; ++i) s.push_back(static_cast<char>(p_[offset + i]));
        return s;
    }

    const std::uint8_t* p_;
};

}  // namespace qotgard
