// The kit's view of the file's records: every field where the file puts it,
// texts that fill their field, and the footer and extension area only when
// they are really there.
#include <gtest/gtest.h>

#include <qotgard/host/kit/TgaRecords.h>

#include "support/RecordingStream.h"
#include "support/TgaBuilder.h"

namespace {

using qohost::readTgaRecords;
using qohost::TgaRecords;

TgaBuilder smallImage() {
    TgaBuilder b;
    b.width = 3;
    b.height = 2;
    b.pixelDepth = 24;
    b.imageData = patternBytes(3 * 2 * 3, 7);
    return b;
}

std::optional<TgaRecords> recordsOf(const Bytes& file) {
    RecordingStream stream(file);
    std::optional<TgaRecords> records = readTgaRecords(stream);
    EXPECT_FALSE(stream.isOpen);
    EXPECT_EQ(stream.openCount, stream.closeCount);
    return records;
}

TEST(TgaRecords, ReadsEveryFieldOfTheHeaderFooterAndExtensionArea) {
    TgaBuilder b = smallImage();
    b.imageType = 10;
    b.colorMapFirstEntry = 0x0102;
    b.colorMapLength = 0x0304;
    b.colorMapEntrySize = 24;
    b.descriptor = 0x38;  // right to left, top row first, 8 alpha bits
    b.pixelDepth = 32;
    b.imageData = patternBytes(3 * 2 * 4, 7);
    const std::string author(41, 'A');  // fills the field: no zero before the date
    b.extText(2, author).extText(43, "first comment").extText(43 + 81 * 3, "last comment");
    b.ext16(367, 12).ext16(369, 24).ext16(371, 2026).ext16(373, 13).ext16(375, 14).ext16(377, 15);
    b.extText(379, "job").ext16(420, 1).ext16(422, 2).ext16(424, 3).extText(426, "maker  ");
    b.ext16(467, 123).extText(469, "b").ext32(470, 0xAABBCCDD).aspect(4, 3).gamma(22, 10);
    b.ext32(482, 0x11223344).ext32(490, 0x55667788).attributes(3);
    b.stamp(2, 1, patternBytes(2 * 4, 9));
    Bytes file = b.build();
    file[8] = 0x21, file[9] = 0x43, file[10] = 0x65, file[11] = 0x07;  // origins, which the builder leaves 0
    file[0] = 0;

    const std::optional<TgaRecords> r = recordsOf(file);
    ASSERT_TRUE(r);
    const auto& h = r->header;
    EXPECT_EQ(h.imageType, 10);
    EXPECT_EQ(h.colorMapFirstEntry, 0x0102);
    EXPECT_EQ(h.colorMapLength, 0x0304);
    EXPECT_EQ(h.colorMapEntrySize, 24);
    EXPECT_EQ(h.xOrigin, 0x4321);
    EXPECT_EQ(h.yOrigin, 0x0765);
    EXPECT_EQ(h.width, 3);
    EXPECT_EQ(h.height, 2);
    EXPECT_EQ(h.pixelDepth, 32);
    EXPECT_TRUE(h.rightToLeft());
    EXPECT_TRUE(h.topRowFirst());
    EXPECT_EQ(h.alphaBits(), 8);

    ASSERT_TRUE(r->footer);
    EXPECT_EQ(r->footer->extensionOffset, b.extensionOffset);
    ASSERT_TRUE(r->extension);
    const auto& e = *r->extension;
    EXPECT_EQ(e.extensionSize, 495);
    EXPECT_EQ(e.authorName, author);
    EXPECT_EQ(e.authorComments[0], "first comment");
    EXPECT_EQ(e.authorComments[1], "");
    EXPECT_EQ(e.authorComments[3], "last comment");
    EXPECT_EQ(e.dateTime, (std::array<std::uint16_t, 6>{12, 24, 2026, 13, 14, 15}));
    EXPECT_EQ(e.jobName, "job");
    EXPECT_EQ(e.jobTime, (std::array<std::uint16_t, 3>{1, 2, 3}));
    EXPECT_EQ(e.softwareId, "maker  ");
    EXPECT_EQ(e.softwareVersion, 123);
    EXPECT_EQ(e.softwareVersionLetter, 'b');
    EXPECT_EQ(e.keyColor, 0xAABBCCDDu);
    EXPECT_EQ(e.pixelAspectNumerator, 4);
    EXPECT_EQ(e.pixelAspectDenominator, 3);
    EXPECT_EQ(e.gammaNumerator, 22);
    EXPECT_EQ(e.gammaDenominator, 10);
    EXPECT_EQ(e.colorCorrectionOffset, 0x11223344u);
    EXPECT_EQ(e.postageStampOffset, b.stampOffset);
    EXPECT_EQ(e.scanLineTableOffset, 0x55667788u);
    EXPECT_EQ(e.attributesType, 3);
}

struct TailCase {
    const char* name;
    bool footer;
    bool extension;
    void (*shape)(TgaBuilder&);
};

TEST(TgaRecords, FooterAndExtensionAreaOnlyWhenWhole) {
    const TailCase cases[] = {
        {"no footer: an original TGA file", false, false, [](TgaBuilder&) {}},
        {"footer without an extension area", true, false, [](TgaBuilder& b) { b.withFooter = true; }},
        {"another signature", false, false,
         [](TgaBuilder& b) {
             b.withExtension = true;
             b.signature = "TRUEVISION-XFILX";
         }},
        {"extension area named past the end", true, false,
         [](TgaBuilder& b) {
             b.withFooter = true;
             b.extensionOffsetOverride = 40;  // 495 bytes from 40 run past the footer's end
         }},
        {"extension offset that wraps in 32 bits", true, false,
         [](TgaBuilder& b) {
             b.withFooter = true;
             b.extensionOffsetOverride = 0xFFFFFF00u;
         }},
        {"extension area", true, true, [](TgaBuilder& b) { b.extText(2, "me"); }},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        TgaBuilder b = smallImage();
        c.shape(b);
        const std::optional<TgaRecords> r = recordsOf(b.build());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->header.width, 3);
        EXPECT_EQ(r->footer.has_value(), c.footer);
        EXPECT_EQ(r->extension.has_value(), c.extension);
    }
}

TEST(TgaRecords, NothingWithoutAWholeHeaderOrAnOpenStream) {
    const Bytes file = smallImage().build();
    EXPECT_FALSE(recordsOf(Bytes(file.begin(), file.begin() + 17)));
    const std::optional<TgaRecords> headerOnly = recordsOf(Bytes(file.begin(), file.begin() + 18));
    ASSERT_TRUE(headerOnly);
    EXPECT_EQ(headerOnly->header.height, 2);
    EXPECT_FALSE(headerOnly->footer);

    RecordingStream refusing(file);
    refusing.openResult = 0;
    EXPECT_FALSE(readTgaRecords(refusing));
    EXPECT_TRUE(refusing.callsNamed("read").empty());
}

}  // namespace
