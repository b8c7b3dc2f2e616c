// Drives the module the way a host does, over a recording memory stream.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RecordingStream.h"
#include "TgaBuilder.h"
#include "analyzer/TgaAnalyzer.h"
#include "reader/TgaReader.h"

// Tests speak the module's own names.
using namespace qotgard;

// A run-length file stored top row first whose image data is exactly these
// bytes (no footer), so that all of it sits in the window from row 0 on.
Bytes runLengthFile(std::uint8_t depth, std::uint16_t width, std::uint16_t height, const Bytes& data);

struct Harness {
    explicit Harness(Bytes file);

    // identify, newReader and open(0); the calls they made stay recorded.
    bool identify();
    bool create();
    bool open();
    bool identifyCreateOpen() { return identify() && create() && open(); }

    const TgaReaderState& st() const { return reader()->state(); }
    TgaReader* reader() const { return static_cast<TgaReader*>(imageReader.get()); }
    // Rows 0..n-1 through readScanline, each width x P bytes.
    std::vector<Bytes> readRows(std::int32_t count);
    Bytes readRow(std::int32_t row);
    std::uint32_t outputBytesPerPixel() const { return st().kind != nullptr ? st().kind->outputBytesPerPixel : 1; }
    std::int32_t tag(std::uint32_t tag, QoOutWord* out);
    std::int32_t selectWidth(std::uint32_t w);

    // Declared in destruction order: the reader goes before its analyzer.
    std::unique_ptr<RecordingStream> stream;
    std::unique_ptr<TgaAnalyzer> analyzer;
    std::unique_ptr<QoImageReader> imageReader;
};

// runLengthFile, identified, with its reader created and opened.
Harness openRunLength(std::uint8_t depth, std::uint16_t width, std::uint16_t height, const Bytes& data);
