// The 26-byte TGA 2.0 footer at the end of the file.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "LittleEndian.h"

namespace qotgard {

class TgaFooter {
public:
    static constexpr std::uint32_t Size = 26;
    static constexpr char Signature[] = "TRUEVISION-XFILE";

    std::array<std::uint8_t, Size> bytes{};

    std::uint32_t extensionOffset() const { return le32(&bytes[0]); }

    // Only the 16 signature bytes count; the period and the final zero are not checked.
    bool hasSignature() const { return std::memcmp(&bytes[8], Signature, 16) == 0; }
};

}  // namespace qotgard
