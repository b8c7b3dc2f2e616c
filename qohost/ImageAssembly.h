// Drives the module through the host interfaces and hands out the image top
// row first, in a layout a PNG writer (or any caller) can take directly.
// Three steps: describe the image (facts from the header and the tags), plan
// its rows (order, in place or held, alpha), pump them into the sink.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "HostError.h"
#include <qotgard/host/kit/TgaRecords.h>
#include "MemoryBudget.h"
#include <qotgard/host/QoFileAnalyzer.h>
#include <qotgard/host/QoStream.h>

namespace qohost {

enum class Layout { Grey, GreyAlpha, Palette, Rgb, Rgba };
unsigned channelsOf(Layout layout);

enum class AlphaMeaning { None, Straight, Premultiplied, Unspecified };

// auto: alpha where the file says it is alpha, unless unspecified and zero
// everywhere; keep: the fourth byte of every 32-bit pixel (and the alpha of
// grey+alpha) as alpha, whatever the file says; opaque: no alpha.
enum class AlphaPolicy { Auto, Keep, Opaque };

struct AssemblyOptions {
    bool stamp = false;          // the postage stamp instead of the main image
    AlphaPolicy alpha = AlphaPolicy::Auto;
    bool keepZeroAlpha = false;  // keep an all-zero unspecified alpha as alpha
    bool strip = false;          // leave the file's metadata out of the description
    bool expandPalette = false;  // colour-mapped images as RGB
    bool forceRgba = false;      // every image as 8-bit RGBA
    // Where rows held for reordering come from; null: a budget of the default size.
    MemoryBudget* budget = nullptr;
};

// What the file says beyond its pixels, for the output's metadata.
struct ImageMetadata {
    std::optional<double> gamma;  // the file's gamma value
    std::optional<std::pair<std::uint16_t, std::uint16_t>> pixelAspect;  // width : height of a pixel
    std::vector<std::pair<std::string, std::string>> texts;  // keyword, text (UTF-8 or Latin-1 as stored)
};

struct ImageDescription {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Layout layout = Layout::Grey;
    std::vector<std::uint8_t> palette;  // R, G, B per entry, for Layout::Palette: as many as the image uses
    AlphaMeaning fileAlpha = AlphaMeaning::None;  // what the file's alpha means
    bool bottomFirst = false;  // the module delivered rows bottom row first
    bool mirrored = false;     // the file stores rows right to left
    ImageMetadata metadata;
};

// Receives the rows top row first, each width x channels bytes, straight alpha.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual bool begin(const ImageDescription& description) = 0;
    virtual bool row(std::uint32_t y, const std::uint8_t* pixels) = 0;
    // Sinks that hold the whole image say so, and after begin() hand out row y
    // to be written in place, which saves a copy; row() is then not called.
    virtual bool holdsWholeImage() const { return false; }
    // Asked before begin() when the rows come bottom row first: a sink that
    // takes them in that order (row() for y = height - 1 down to 0) says
    // so, and the rows are not held for it.
    virtual bool takeRowsBottomFirst(const ImageDescription& /*description*/) { return false; }
    virtual std::uint8_t* rowPointer(std::uint32_t /*y*/) { return nullptr; }
    // A streaming sink may hand out the space the next row y goes to; row()
    // is then called with that address and need not copy the row.
    virtual std::uint8_t* nextRowSpace(std::uint32_t /*y*/) { return nullptr; }
    // Why begin or row failed.
    virtual HostError failure() const { return hostError(Cause::CannotWriteOutput); }
};

// Collects the whole image.
class ImageBuffer final : public RowSink {
public:
    bool begin(const ImageDescription& d) override;
    bool row(std::uint32_t y, const std::uint8_t* pixels) override;
    bool holdsWholeImage() const override { return true; }
    std::uint8_t* rowPointer(std::uint32_t y) override;
    ImageDescription description;
    std::vector<std::uint8_t> pixels;
    // Callers that keep the buffer warm across images set this to reuse it.
    bool reuse = false;
};

// Without an extension area to say, alpha bits other than 0 and 8 in the
// header are the writer saying the fourth byte is alpha (other readers take
// it so): unspecified alpha, where the module answers none.
bool headerAlphaBitsSayAlpha(const TgaRecords& records);

// The stream must be closed; it is left closed. On failure the result is
// false and error holds the cause.
bool assemble(QoFileAnalyzer& analyzer, QoStream& stream, const AssemblyOptions& options, RowSink& sink,
              HostError& error);

}  // namespace qohost
