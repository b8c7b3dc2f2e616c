/*
 * Takes a TGA file held in memory through the module's steps in a host's order: identify, create a
 * reader, open it, read rows. Opening and reading go through the reader that create() stores, so
 * create() must succeed first.
 */
#include "Harness.h"

#include <gtest/gtest.h>

Harness::Harness(Bytes file)
    : stream(std::make_unique<RecordingStream>(std::move(file))), analyzer(std::make_unique<TgaAnalyzer>()) {}

bool Harness::identify() { return analyzer->identify(stream.get(), "TGA") == 1; }

bool Harness::create() {
    imageReader.reset(analyzer->newReader(stream.get()));
    return imageReader != nullptr;
}

bool Harness::open() { return imageReader->open(0) == 1; }

Bytes Harness::readRow(std::int32_t row) {
    // Bytes the reader leaves unwritten stay 0xEE and so show up in a comparison. An empty result
    // means readScanline returned 0.
    Bytes out(static_cast<std::size_t>(st().width) * outputBytesPerPixel(), 0xEE);
    if (imageReader->readScanline(row, out.data()) == 0) out.clear();
    return out;
}

std::vector<Bytes> Harness::readRows(std::int32_t count) {
    std::vector<Bytes> rows;
    for (std::int32_t r = 0; r < count; ++r) rows.push_back(readRow(r));
    return rows;
}

std::int32_t Harness::tag(std::uint32_t t, QoOutWord* out) { return imageReader->getTag(t, out); }

std::int32_t Harness::selectWidth(std::uint32_t w) { return imageReader->proposeTag(ImageWidth, &w); }

Bytes runLengthFile(std::uint8_t depth, std::uint16_t width, std::uint16_t height, const Bytes& data) {
    TgaBuilder b;
    // Depth 8 becomes type 11, run-length grey; other depths become type 10, run-length true
    // colour.
    b.imageType = depth == 8 ? 11 : 10;
    b.pixelDepth = depth;
    b.descriptor = 0x20;
    b.width = width;
    b.height = height;
    b.imageData = data;
    return b.build();
}

Harness openRunLength(std::uint8_t depth, std::uint16_t width, std::uint16_t height, const Bytes& data) {
    Harness h(runLengthFile(depth, width, height, data));
    EXPECT_TRUE(h.identifyCreateOpen());
    return h;
}
