/*
 * Checks what the image reader answers when it is asked for a tag, and how a proposed width
 * switches it between the main image and the stamp. Each test builds a small TGA file in memory,
 * opens it through the harness and puts its questions through ask(), which also proves that a
 * refused tag leaves the caller's word alone. No pixel rows are read here, so the image data is
 * mere filler. The last test changes the selection step by step on one open reader, so each step
 * starts from the state the step before it left.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/Harness.h"

namespace {

// Preset for the answer word; finding it unchanged shows that a refused query wrote nothing.
constexpr QoOutWord kUntouched = 0xA5A5A5A5u;

// Header fields that the tag answers depend on. The defaults describe an uncompressed 24-bit file,
// top row first, with no alpha bits.
struct TagFile {
    std::uint8_t imageType = 2;
    std::uint8_t depth = 24;
    std::uint8_t descriptor = 0x20;
    std::optional<std::uint8_t> attributes;
    bool palette = false;
};

Harness openTagFile(const TagFile& f) {
    TgaBuilder b;
    b.imageType = f.imageType;
    b.pixelDepth = f.depth;
    b.descriptor = f.descriptor;
    b.width = 5;
    b.height = 3;
    // Four bytes for each of the 15 pixels, so the 60 bytes cover every depth up to 32.
    b.imageData = Bytes(5 * 3 * 4, 0);
    if (f.palette) {
        b.colorMapType = 1;
        b.colorMapLength = 2;
        b.colorMapEntrySize = 24;
        b.colorMap = Bytes(6, 1);
    }
    if (f.attributes) b.attributes(*f.attributes);
    Harness h(b.build());
    EXPECT_TRUE(h.identifyCreateOpen());
    return h;
}

// Answer of one tag: nullopt for "not answered".
std::optional<QoOutWord> ask(Harness& h, std::uint32_t tag) {
    QoOutWord out = kUntouched;
    const std::int32_t r = h.tag(tag, &out);
    if (r == 0) {
        EXPECT_EQ(out, kUntouched) << tag;
        return std::nullopt;
    }
    EXPECT_EQ(r, 1);
    return out;
}

TEST(ReaderTags, FixedAnswers) {
    Harness h = openTagFile({});
    EXPECT_EQ(ask(h, ImageWidth), 5u);
    EXPECT_EQ(ask(h, ImageLength), 3u);
    EXPECT_EQ(ask(h, BitsPerSample), 8u);
    EXPECT_EQ(ask(h, Orientation), 0u);
    EXPECT_EQ(ask(h, PrivateTag16650), 2u);
    EXPECT_EQ(ask(h, AspectNumerator), 1u);
    EXPECT_EQ(ask(h, AspectDenominator), 1u);
    // The answer word carries the address of a zero-terminated string, not a number.
    EXPECT_STREQ(reinterpret_cast<const char*>(*ask(h, Compression)), "UNCOMPRESSED");
    EXPECT_EQ(ask(h, ColorMap), 0u);
    for (std::uint32_t t : {0u, 260u, 261u, 16893u, 0xFFFFFFFFu}) EXPECT_EQ(ask(h, t), std::nullopt) << t;
    EXPECT_EQ(h.imageReader->reservedM(), 0u);
    EXPECT_EQ(h.imageReader->reservedG(), 0);
    EXPECT_EQ(h.imageReader->reservedH(), 0);
    EXPECT_EQ(h.imageReader->reservedI(3), 0);
    EXPECT_EQ(h.imageReader->reservedJ(1, 2), 0);
    EXPECT_EQ(h.imageReader->reservedK(1, 2, 3), 0);
    EXPECT_EQ(h.imageReader->reservedL(4), 0);
}

TEST(ReaderTags, KindDependentAnswers) {
    // Expected answers for one file. An empty optional means the tag must be refused, which is not
    // the same as an answer of 0.
    struct Case {
        const char* what;
        TagFile file;
        QoOutWord photometric;
        QoOutWord samples;
        std::optional<QoOutWord> extra;
        std::optional<QoOutWord> bottomStride;
        const char* compression;
    };
    // The stride is answered here only for run-length files stored bottom row first. It is the
    // output row rounded up to a multiple of 4: 5 grey bytes give 8, 5 pixels of 4 bytes give 20.
    // In the 32-bit files the attributes value outranks the alpha bits: with 8 alpha bits, value 1
    // still gives 3 samples and no extra sample.
    const Case cases[] = {
        {"mapped", {1, 8, 0x20, {}, true}, 3, 1, {}, {}, "UNCOMPRESSED"},
        {"mapped rle", {9, 8, 0x20, {}, true}, 3, 1, {}, {}, "TARGA RLE"},
        {"grey", {3, 8, 0x20, {}, false}, 1, 1, {}, {}, "UNCOMPRESSED"},
        {"grey rle bottom first", {11, 8, 0x00, {}, false}, 1, 1, {}, 8, "TARGA RLE"},
        {"24 rle bottom first", {10, 24, 0x00, {}, false}, 2, 3, {}, 20, "TARGA RLE"},
        {"24 bottom first uncompressed", {2, 24, 0x00, {}, false}, 2, 3, {}, {}, "UNCOMPRESSED"},
        {"16 with attributes 3", {2, 16, 0x20, 3, false}, 2, 3, 2, {}, "UNCOMPRESSED"},
        {"32 with 8 alpha bits", {2, 32, 0x28, {}, false}, 2, 4, 0, {}, "UNCOMPRESSED"},
        {"32 with 0 alpha bits", {2, 32, 0x20, {}, false}, 2, 3, {}, {}, "UNCOMPRESSED"},
        {"32 attributes 3", {2, 32, 0x28, 3, false}, 2, 4, 2, {}, "UNCOMPRESSED"},
        {"32 attributes 4", {2, 32, 0x28, 4, false}, 2, 4, 1, {}, "UNCOMPRESSED"},
        {"32 attributes 1", {2, 32, 0x28, 1, false}, 2, 3, {}, {}, "UNCOMPRESSED"},
        {"32 attributes 7", {2, 32, 0x28, 7, false}, 2, 4, {}, {}, "UNCOMPRESSED"},
        {"8 attributes 3", {3, 8, 0x20, 3, false}, 1, 1, 2, {}, "UNCOMPRESSED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h = openTagFile(c.file);
        EXPECT_EQ(ask(h, PhotometricInterpretation), c.photometric);
        EXPECT_EQ(ask(h, SamplesPerPixel), c.samples);
        EXPECT_EQ(ask(h, ExtraSamples), c.extra);
        EXPECT_EQ(ask(h, BottomFirstStride), c.bottomStride);
        EXPECT_STREQ(reinterpret_cast<const char*>(*ask(h, Compression)), c.compression);
        const auto map = ask(h, ColorMap);
        ASSERT_TRUE(map.has_value());
        // The answer is the address of the reader's own palette, hence 0 for a file without one.
        EXPECT_EQ(*map, reinterpret_cast<QoOutWord>(h.st().palette));
        EXPECT_EQ(*map != 0, c.file.palette);
    }
}

TEST(ReaderTags, GammaIsTheStoredFloatsBits) {
    struct Case {
        std::uint16_t num, den;
        bool answered;
    };
    // 22 / 10 gives 2.2; a zero in either half of the fraction leaves the tag unanswered.
    for (const Case& c : {Case{22, 10, true}, Case{0, 5, false}, Case{5, 0, false}}) {
        TgaBuilder b;
        b.width = 1;
        b.height = 1;
        b.imageData = Bytes(3, 0);
        b.gamma(c.num, c.den);
        Harness h(b.build());
        ASSERT_TRUE(h.identifyCreateOpen());
        const auto g = ask(h, Gamma);
        ASSERT_EQ(g.has_value(), c.answered);
        if (g) {
            const float expected = 2.2f;
            std::uint32_t bits;
            // Copies the float's bit pattern; a numeric conversion would turn 2.2 into 2.
            std::memcpy(&bits, &expected, 4);
            EXPECT_EQ(*g, bits);
        }
    }
}

// Width 0 asks for the stamp, 640 or more for the main image, and 1 to 639 is refused, as is 0
// when the file has no stamp. A refusal keeps the selection: after 0, proposing 100 returns 0 and
// the stamp stays selected.
TEST(ReaderTags, ProposeTagDecisionTable) {
    auto build = [](bool stamp) {
        TgaBuilder b;
        b.width = 640;
        b.height = 2;
        b.imageType = 10;
        b.descriptor = 0x00;
        b.imageData = Bytes(10, 0);
        if (stamp) b.stamp(64, 48, Bytes(64 * 48 * 3, 0));
        return b.build();
    };
    struct Step {
        std::uint32_t w;
        std::int32_t result;
        bool stampAfter;
    };
    struct Case {
        bool stamp;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {true, {{0, 1, true}, {100, 0, true}, {0, 1, true}, {640, 1, false}, {100, 0, false}, {100000, 1, false}}},
        {true, {{639, 0, false}, {0, 1, true}, {641, 1, false}}},
        {false, {{0, 0, false}, {1, 0, false}, {640, 1, false}, {0xFFFFFFFF, 1, false}}},
    };
    for (const Case& c : cases) {
        Harness h(build(c.stamp));
        ASSERT_TRUE(h.identifyCreateOpen());
        // Taken while the main image is selected. The stamp must bring the mark to 0, and going
        // back must restore this value.
        const std::uint32_t mark = h.st().window.runLengthMargin();
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.w);
            h.stream->clearCalls();
            EXPECT_EQ(h.selectWidth(s.w), s.result);
            // A switch only changes state; seeking is left to the first row read.
            EXPECT_TRUE(h.stream->calls.empty());
            EXPECT_EQ(h.st().stampSelected != 0, s.stampAfter);
            EXPECT_EQ(ask(h, ImageWidth), s.stampAfter ? 64u : 640u);
            EXPECT_EQ(ask(h, ImageLength), s.stampAfter ? 48u : 2u);
            EXPECT_EQ(h.st().rowBytes, s.stampAfter ? 64u * 3 : 640u * 3);
            EXPECT_EQ(h.st().window.refillMark(), s.stampAfter ? 0u : mark);
            // The stride stays at the main image's 640 pixels of 4 bytes even while the 64-pixel
            // stamp is selected.
            EXPECT_EQ(h.st().outputStride, 640 * 4);
            // The stamp's rows come top row first: no bottom-first stride then.
            EXPECT_EQ(ask(h, BottomFirstStride).has_value(), !s.stampAfter);
            QoOutWord order = 0;
            EXPECT_EQ(h.analyzer->query(Orientation, &order), 1);
            EXPECT_EQ(order, 2u);
        }
        std::uint32_t v = 0;
        EXPECT_EQ(h.imageReader->proposeTag(ImageLength, &v), 0);
        // A reader opened again after close starts with the main image.
        if (c.stamp) {
            // The steps end on the main image, so the stamp is selected again; otherwise the
            // checks after reopening could not show a reset.
            ASSERT_EQ(h.selectWidth(0), 1);
            h.imageReader->close();
            ASSERT_TRUE(h.open());
            EXPECT_EQ(h.st().stampSelected, 0);
            EXPECT_EQ(ask(h, ImageWidth), 640u);
            EXPECT_EQ(h.st().rowBytes, 640u * 3);
            EXPECT_EQ(h.st().rowOrder, 2);
        }
    }
}

}  // namespace
