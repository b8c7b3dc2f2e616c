// The four depth variants, one per number of bytes per pixel in the file;
// a variant opens only files of its own depth.
#pragma once

#include "TgaReader.h"

namespace qotgard {

class TgaReader8 final : public TgaReader {
public:
    TgaReader8(QoStream* stream, TgaAnalyzer* owner, const PixelKind* kind) : TgaReader(stream, owner, 1, kind) {}
    std::int32_t decodeRow(std::int32_t row, std::uint8_t* destination) override;
};

class TgaReader16 final : public TgaReader {
public:
    TgaReader16(QoStream* stream, TgaAnalyzer* owner, const PixelKind* kind) : TgaReader(stream, owner, 2, kind) {}
    std::int32_t decodeRow(std::int32_t row, std::uint8_t* destination) override;
};

class TgaReader24 final : public TgaReader {
public:
    TgaReader24(QoStream* stream, TgaAnalyzer* owner, const PixelKind* kind) : TgaReader(stream, owner, 3, kind) {}
    std::int32_t decodeRow(std::int32_t row, std::uint8_t* destination) override;
};

class TgaReader32 final : public TgaReader {
public:
    TgaReader32(QoStream* stream, TgaAnalyzer* owner, const PixelKind* kind) : TgaReader(stream, owner, 4, kind) {}
    std::int32_t decodeRow(std::int32_t row, std::uint8_t* destination) override;
};

}  // namespace qotgard
