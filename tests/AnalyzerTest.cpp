/*
 * Checks how TgaAnalyzer recognises a TGA file and what it answers before a reader exists. The
 * identify tests serve a small file through a RecordingStream, then examine the verdict, the
 * stream's call log and position, and probeHeader. Since the header is normalised in place,
 * probeHeader shows how far identify got before it accepted or refused. The other tests need no
 * stream and cover fixed texts, zero defaults and the tag query.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/Harness.h"

namespace {

// The defaults give a file without a colour map, top row first. No image data is set, because
// identify reads the 18 header bytes and nothing after them.
Bytes header(std::uint8_t imageType, std::uint8_t depth, std::uint8_t mapType = 0, std::uint8_t entrySize = 0,
             std::uint8_t descriptor = 0x20) {
    TgaBuilder b;
    b.imageType = imageType;
    b.pixelDepth = depth;
    b.colorMapType = mapType;
    b.colorMapEntrySize = entrySize;
    b.descriptor = descriptor;
    b.width = 2;
    b.height = 2;
    return b.build();
}

struct IdentifyCase {
    const char* what;
    Bytes file;
    const char* name;
    std::int32_t accepted;
    std::uint8_t probeDepth;  // pixelDepth left in probeHeader
    std::uint8_t probeType;   // imageType left in probeHeader
};

TEST(Analyzer, IdentifyTable) {
    // The probe columns follow from integer arithmetic: depth 39 / 8 gives 4 and passes, 40 / 8
    // gives 5 and 7 / 8 gives 0, and both fail. Type 17 loses 8 once and is refused as 9, although
    // a stored 9 is accepted as 1. Map type 2 leaves the type at 10: the run-length flag is still
    // there when the well-formedness check refuses the header.
    const IdentifyCase cases[] = {
        {"true colour 24", header(2, 24), "TGA", 1, 3, 2},
        {"depth 15 counts as 16", header(2, 15), "TGA", 1, 2, 2},
        {"depth 16", header(2, 16), nullptr, 1, 2, 2},
        {"depth 31 gives 3", header(2, 31), nullptr, 1, 3, 2},
        {"depth 32", header(2, 32), nullptr, 1, 4, 2},
        {"depth 39 gives 4", header(2, 39), nullptr, 1, 4, 2},
        {"depth 40 rejected", header(2, 40), nullptr, 0, 5, 2},
        {"depth 7 rejected", header(3, 7), nullptr, 0, 0, 3},
        {"grey depth 12 gives 1", header(3, 12), nullptr, 1, 1, 3},
        {"mapped depth 8", header(1, 8, 1, 24), nullptr, 1, 1, 1},
        {"true colour depth 8 rejected", header(2, 8), nullptr, 0, 1, 2},
        {"grey + alpha depth 16", header(3, 16), nullptr, 1, 2, 3},
        {"grey + alpha run-length", header(11, 16), nullptr, 1, 2, 3},
        {"grey depth 24 rejected", header(3, 24), nullptr, 0, 3, 3},
        {"grey depth 32 rejected", header(3, 32), nullptr, 0, 4, 3},
        {"mapped depth 16 rejected", header(1, 16, 1, 24), nullptr, 0, 2, 1},
        {"type 9 held as 1", header(9, 8, 1, 24), nullptr, 1, 1, 1},
        {"type 10 held as 2", header(10, 24), nullptr, 1, 3, 2},
        {"type 11 held as 3", header(11, 8), nullptr, 1, 1, 3},
        {"type 0 rejected", header(0, 8), nullptr, 0, 1, 0},
        {"type 8 rejected", header(8, 8), nullptr, 0, 1, 8},
        {"type 17 reduced once, rejected", header(17, 8), nullptr, 0, 1, 9},
        {"type 32 rejected", header(32, 24), nullptr, 0, 3, 24},
        {"type 33 rejected", header(33, 24), nullptr, 0, 3, 25},
        {"map type 2 rejected, type unreduced", header(10, 24, 2), nullptr, 0, 3, 10},
        {"map type 1 on true colour passes", header(2, 24, 1, 24), nullptr, 1, 3, 2},
        {"entry size 15 passes", header(2, 24, 1, 15), nullptr, 1, 3, 2},
        {"mapped, entry size 15", header(1, 8, 1, 15), nullptr, 1, 1, 1},
        {"entry size 12 rejected", header(2, 24, 1, 12), nullptr, 0, 3, 2},
        {"entry size 16 passes", header(2, 24, 1, 16), nullptr, 1, 3, 2},
        {"entry size 32 passes", header(2, 24, 1, 32), nullptr, 1, 3, 2},
        {"descriptor 0x10 passes", header(2, 24, 0, 0, 0x10), nullptr, 1, 3, 2},
        {"descriptor 0x40 rejected", header(2, 24, 0, 0, 0x40), nullptr, 0, 3, 2},
        {"descriptor 0x80 rejected", header(2, 24, 0, 0, 0x80), nullptr, 0, 3, 2},
    };
    for (const IdentifyCase& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingStream stream(c.file);
        TgaAnalyzer analyzer;
        EXPECT_EQ(analyzer.identify(&stream, c.name), c.accepted);
        EXPECT_EQ(analyzer.probeHeader.bytesPerPixel(), c.probeDepth);
        EXPECT_EQ(analyzer.probeHeader.imageType(), c.probeType);
        // Has to stop on a mismatch, since the next line indexes calls[0]. One read and no seek
        // leave the stream just past the header.
        ASSERT_EQ(stream.calls.size(), 1u);
        EXPECT_EQ(stream.calls[0], (StreamCall{"read", 18, 0, 18}));
        EXPECT_EQ(stream.position, 18u);
    }
}

TEST(Analyzer, IdentifyNamesAndShortStreams) {
    const Bytes file = header(2, 24);
    // The name must equal "TGA" exactly: a change of case, a trailing space or a mere prefix is
    // refused before the stream is touched.
    for (const char* name : {"tga", "TGA ", "TG", ""}) {
        SCOPED_TRACE(name);
        RecordingStream stream(file);
        TgaAnalyzer analyzer;
        EXPECT_EQ(analyzer.identify(&stream, name), 0);
        EXPECT_TRUE(stream.calls.empty());
        EXPECT_EQ(stream.position, 0u);
    }
    // Fewer than 18 bytes: rejected, and the header is left as read, not normalised.
    RecordingStream shortStream(Bytes(file.begin(), file.begin() + 17));
    TgaAnalyzer analyzer;
    EXPECT_EQ(analyzer.identify(&shortStream, nullptr), 0);
    // Normalising would have turned 24 into 24 / 8 = 3.
    EXPECT_EQ(analyzer.probeHeader.bitsPerPixel(), 24);  // byte 16 arrived, not normalised
    EXPECT_EQ(shortStream.calls.size(), 1u);
}

TEST(Analyzer, IdentifyReadsFromTheCurrentPosition) {
    // With this filler a read from offset 0 would fail, as byte 1 would give colour-map type 0xAA,
    // above the permitted 1. Acceptance shows that the header came from where the stream stood,
    // ending at 5 + 18 = 23.
    Bytes file(5, 0xAA);
    const Bytes h = header(3, 8);
    file.insert(file.end(), h.begin(), h.end());
    RecordingStream stream(file);
    stream.position = 5;
    TgaAnalyzer analyzer;
    EXPECT_EQ(analyzer.identify(&stream, nullptr), 1);
    EXPECT_EQ(stream.position, 23u);
}

TEST(Analyzer, TextsAndDefaults) {
    TgaAnalyzer analyzer;
    QoFileAnalyzer& a = analyzer;
    EXPECT_STREQ(a.formatName(), "TGA");
    EXPECT_STREQ(a.description(), "TrueVision Targa 2.0 Reader");
    ASSERT_NE(a.extensions(), nullptr);
    EXPECT_STREQ(a.extensions()[0], "tga");
    EXPECT_EQ(a.extensions()[1], nullptr);
    const char* notice = a.copyright();
    ASSERT_NE(notice, nullptr);
    // The notice must hold exactly one line feed, with text after it.
    const char* lf = std::strchr(notice, '\n');
    ASSERT_NE(lf, nullptr);
    EXPECT_EQ(std::strchr(lf + 1, '\n'), nullptr);
    EXPECT_NE(lf[1], '\0');
    // Compares the two pointers, not the characters.
    EXPECT_EQ(a.formatName(), a.formatName());
    EXPECT_EQ(a.reservedA(5), 0);
    EXPECT_EQ(a.reservedB(), 0);
    EXPECT_EQ(a.reservedC(1, 2), 0);
    EXPECT_EQ(a.reservedD(1, 2), 0);
    EXPECT_EQ(a.reservedE(9), 0);
    EXPECT_EQ(a.reservedF(9), 0);
    for (std::uint8_t b : analyzer.probeHeader.bytes) EXPECT_EQ(b, 0);
    EXPECT_EQ(analyzer.currentReader, nullptr);
}

TEST(Analyzer, QueryAnswersOnlyItsTwoTags) {
    TgaAnalyzer analyzer;
    // A recognisable start value: it survives all three calls, so even the tag answered with 1
    // leaves the word alone.
    QoOutWord out = 0x1234;
    EXPECT_EQ(analyzer.query(PrivateTag16893, &out), 1);
    EXPECT_EQ(out, 0x1234u);
    EXPECT_EQ(analyzer.query(ImageWidth, &out), 0);
    EXPECT_EQ(analyzer.query(Orientation, &out), 0);  // no reader yet
    EXPECT_EQ(out, 0x1234u);
}

}  // namespace
