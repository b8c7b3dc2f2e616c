// Hostile files, each with its defined outcome. Every case runs the whole
// life cycle, so a sanitizer build also proves that nothing reads or writes
// outside what the module owns.
#include <gtest/gtest.h>

#include "support/Harness.h"

namespace {

struct Outcome {
    bool accepted;                 // identify
    bool opened;                   // open
    std::int32_t lastError = 0;    // after a failed open
    std::int32_t rowsOk = -1;      // rows that read successfully before the first failure; -1: all
    std::int32_t stampRowsOk = -1; // the same for the postage stamp
};

// Rows 0 to count-1; the number read before the first failure (-1: all).
// Once a row has failed, no later row is delivered until row 0 again.
std::int32_t readUntilFailure(Harness& h, std::int32_t count) {
    std::int32_t ok = -1;
    for (std::int32_t r = 0; r < count; ++r) {
        const bool delivered = !h.readRow(r).empty();
        if (ok >= 0) {
            EXPECT_FALSE(delivered) << "row " << r << " after a failed row " << ok;
        } else if (!delivered) {
            ok = r;
        }
    }
    return ok;
}

// identify, newReader, open; then every row (at most 64), the stamp and back.
Outcome lifeCycle(const Bytes& file) {
    Harness h(file);
    Outcome o{};
    o.accepted = h.identify();
    // A rejected header still gets a reader, so that open's own checks run too.
    if (!o.accepted) h.analyzer->probeHeader.bytes[16] = 1;
    if (!h.create()) return o;
    o.opened = h.open();
    if (!o.opened) {
        o.lastError = h.st().lastError;
        return o;
    }
    o.rowsOk = -1;
    const std::int32_t rows = std::min(h.st().height, 64);
    for (std::int32_t r = 0; r < rows; ++r) {
        if (h.readRow(r).empty()) {
            o.rowsOk = r;
            break;
        }
    }
    if (h.selectWidth(0) == 1) {
        o.stampRowsOk = readUntilFailure(h, std::min(h.st().height, 300));
        h.selectWidth(0xFFFFFFFF);
    }
    return o;
}

TgaBuilder fullFile(std::uint8_t type) {
    TgaBuilder b;
    b.imageType = type;
    b.pixelDepth = 8;
    b.colorMapType = type == 1 ? 1 : 0;
    b.colorMapLength = type == 1 ? 4 : 0;
    b.colorMapEntrySize = type == 1 ? 24 : 0;
    b.colorMap = type == 1 ? patternBytes(12, 1) : Bytes{};
    b.imageId = Bytes(5, 'i');
    b.width = 6;
    b.height = 4;
    b.descriptor = 0x00;
    b.imageData = patternBytes(24, 2);
    b.stamp(2, 2, Bytes(4, 9));
    b.gamma(1, 1);
    return b;
}

TEST(Hostile, TruncationAtEverySectionBoundary) {
    TgaBuilder b = fullFile(1);
    const Bytes file = b.build();
    struct Cut {
        const char* what;
        std::size_t at;
        Outcome expected;
    };
    const std::size_t paletteAt = 18 + 5, dataAt = paletteAt + 12;
    const Cut cuts[] = {
        {"empty", 0, {false, false, ErrHeaderShort}},
        {"inside the header", 17, {false, false, ErrHeaderShort}},
        {"after the header", 18, {true, false, ErrColorMapShort}},
        {"inside the image ID", 20, {true, false, ErrColorMapShort}},
        {"inside the palette", paletteAt + 5, {true, false, ErrColorMapShort}},
        {"after the palette", dataAt, {true, false, ErrImageData}},
        {"inside the pixels", dataAt + 10, {true, false, ErrImageData}},
        {"after the pixels", dataAt + 24, {true, true, 0, -1}},
        {"inside the stamp", b.stampOffset + 3, {true, true, 0, -1}},
        {"inside the extension area", b.extensionOffset + 100, {true, true, 0, -1}},
        {"inside the footer", file.size() - 3, {true, true, 0, -1}},
        {"whole", file.size(), {true, true, 0, -1}},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.what);
        const Outcome o = lifeCycle(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.at)));
        EXPECT_EQ(o.accepted, c.expected.accepted);
        EXPECT_EQ(o.opened, c.expected.opened);
        EXPECT_EQ(o.lastError, c.expected.lastError);
        EXPECT_EQ(o.rowsOk, c.expected.rowsOk);
        EXPECT_EQ(o.stampRowsOk, c.expected.stampRowsOk);
    }
    // Run-length data cut at every byte: opens, and fails at a row or not at all.
    TgaBuilder rle = fullFile(9);
    rle.imageData = encodeRunLength(patternBytes(24, 3), 1, Packing::Greedy);
    const Bytes rleFile = rle.build();
    for (std::size_t at = 18 + 5 + 12; at <= rle.dataStart + rle.imageData.size(); ++at) {
        SCOPED_TRACE(at);
        const Outcome o = lifeCycle(Bytes(rleFile.begin(), rleFile.begin() + static_cast<std::ptrdiff_t>(at)));
        EXPECT_TRUE(o.opened);
    }
}

TEST(Hostile, HeadersAndOffsetsTheFileCannotBack) {
    struct Case {
        const char* what;
        std::function<void(TgaBuilder&)> edit;
        std::function<void(Bytes&, const TgaBuilder&)> patch;
        Outcome expected;
    };
    auto setExtensionOffset = [](std::uint32_t v) {
        return [v](Bytes& f, const TgaBuilder&) {
            for (int i = 0; i < 4; ++i) f[f.size() - 26 + i] = static_cast<std::uint8_t>(v >> (8 * i));
        };
    };
    auto none = [](Bytes&, const TgaBuilder&) {};
    const Case cases[] = {
        {"65535 x 65535 uncompressed in a tiny file", [](TgaBuilder& b) { b.width = b.height = 65535; }, none,
         {true, false, ErrImageData}},
        {"65535 x 65535 run-length in a tiny file",
         [](TgaBuilder& b) { b.imageType = 11; b.width = b.height = 65535; b.imageData = {0xFF, 1}; }, none,
         {true, true, 0, 0}},
        {"extension offset past the end", [](TgaBuilder&) {}, setExtensionOffset(1u << 20), {true, true, 0, -1}},
        {"extension offset 0xFFFFFFFF", [](TgaBuilder&) {}, setExtensionOffset(0xFFFFFFFFu), {true, true, 0, -1}},
        {"stamp offset near 0xFFFFFFFF", [](TgaBuilder& b) { b.stampOffsetOverride = 0xFFFFFFF0u; }, none,
         {true, true, 0, -1}},
        {"stamp offset 0xFFFFFFFF", [](TgaBuilder& b) { b.stampOffsetOverride = 0xFFFFFFFFu; }, none,
         {true, true, 0, -1}},
        {"255 x 255 stamp in a tiny file", [](TgaBuilder& b) { b.stamp(255, 255, {}); }, none, {true, true, 0, -1, 0}},
        {"65535 32-bit map entries on true colour",
         [](TgaBuilder& b) { b.imageType = 2; b.pixelDepth = 24; b.colorMapLength = 65535; b.colorMapEntrySize = 32; b.colorMapType = 1; b.colorMap.clear(); },
         none, {true, false, ErrImageData}},
        {"65535 32-bit map entries on run-length true colour",
         [](TgaBuilder& b) { b.imageType = 10; b.pixelDepth = 24; b.colorMapLength = 65535; b.colorMapEntrySize = 32; b.colorMapType = 1; b.colorMap.clear(); },
         none, {true, true, 0, 0}},
        {"idLength 255 in a 20-byte file", [](TgaBuilder& b) { b.idLengthOverride = 255; b.imageId.clear(); b.withStamp = b.withExtension = false; b.colorMapLength = 0; b.colorMapType = 0; b.colorMap.clear(); b.imageData = {1, 2}; b.width = b.height = 1; },
         none, {true, false, ErrImageData}},
        {"run-length packets past the end", [](TgaBuilder& b) { b.imageType = 9; b.imageData = {0x7F, 1, 2}; b.withStamp = b.withExtension = false; }, none,
         {true, true, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TgaBuilder b = fullFile(1);
        c.edit(b);
        Bytes file = b.build();
        c.patch(file, b);
        const Outcome o = lifeCycle(file);
        EXPECT_EQ(o.accepted, c.expected.accepted);
        EXPECT_EQ(o.opened, c.expected.opened);
        EXPECT_EQ(o.lastError, c.expected.lastError);
        EXPECT_EQ(o.rowsOk, c.expected.rowsOk);
        EXPECT_EQ(o.stampRowsOk, c.expected.stampRowsOk);
    }
}

TEST(Hostile, StampsThatWouldWrapTheOffsetAreIgnored) {
    TgaBuilder b = fullFile(3);
    b.imageType = 3;
    b.colorMapType = 0;
    b.colorMapLength = 0;
    b.colorMapEntrySize = 0;
    b.colorMap.clear();
    b.stampOffsetOverride = 0xFFFFFFF0u;
    Bytes file = b.build();
    Harness h(file);
    ASSERT_TRUE(h.identifyCreateOpen());
    // The size bytes at that offset do not exist: a stamp of 0 x 0 whose end fits.
    EXPECT_EQ(h.st().stampStart, 0xFFFFFFF2u);
    EXPECT_EQ(h.selectWidth(0), 1);
    EXPECT_EQ(h.st().height, 0);

    // Past 0xFFFFFFFD the stamp's start would wrap around: no stamp then.
    // (At 0xFFFFFFFF it would wrap to 1, which no other check turns into 0.)
    b.stampOffsetOverride = 0xFFFFFFFFu;
    Harness wrapped(b.build());
    ASSERT_TRUE(wrapped.identifyCreateOpen());
    EXPECT_EQ(wrapped.st().stampStart, 0u);
    EXPECT_EQ(wrapped.selectWidth(0), 0);
}

}  // namespace
