// The four depth variants; each one only knows how its pixels are stored.
#pragma once

#include "TgaReader.h"

class TgaReader8 final : public TgaReader {
public:
    using TgaReader::TgaReader;
    std::int32_t decodeRow(std::int32_t row, std::uint8_t* destination) override;
};

class TgaReader16 final : public TgaReader {
public:
    using TgaReader::TgaReader;
    std::int32_t decodeRow(std::int32_t row, std::uint8_t* destination) override;
};

class TgaReader24 final : public TgaReader {
public:
    using TgaReader::TgaReader;
    std::int32_t decodeRow(std::int32_t row, std::uint8_t* destination) override;
};

class TgaReader32 final : public TgaReader {
public:
    using TgaReader::TgaReader;
    std::int32_t decodeRow(std::int32_t row, std::uint8_t* destination) override;
};
