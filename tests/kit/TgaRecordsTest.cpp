// The kit's view of the file's records: every field where the file puts it,
// texts that fill their field, dates only when they are dates, and the
// header, Image ID, footer and extension area only when they are really there.
#include <gtest/gtest.h>

#include <qotgard/host/kit/TgaRecords.h>

#include "support/RecordingStream.h"
#include "support/TgaBuilder.h"

namespace {

using qohost::readTgaRecords;
using qohost::TgaRecords;

// Builds TGA files in memory, reads their records back through a recording stream and compares
// them with what was put in. Each test starts from smallImage, 3 by 2 pixels at 24 bits with no
// footer, and changes what it is about. recordsOf runs the reader and also checks that the stream
// was left closed, with as many closes as opens. A missing header, footer, extension area or date
// is an empty optional inside the result, while a stream that refuses to open gives no result at
// all.
TgaBuilder smallImage() {
    TgaBuilder b;
    b.width = 3;
    b.height = 2;
    b.pixelDepth = 24;
    b.imageData = patternBytes(3 * 2 * 3, 7);
    return b;
}

// The stream checks are EXPECTs, so the records are still returned and compared when one fails.
std::optional<TgaRecords> recordsOf(const Bytes& file) {
    RecordingStream stream(file);
    std::optional<TgaRecords> records = readTgaRecords(stream);
    EXPECT_FALSE(stream.isOpen);
    EXPECT_EQ(stream.openCount, stream.closeCount);
    return records;
}

TEST(TgaRecords, ReadsEveryFieldOfTheHeaderFooterAndExtensionArea) {
    TgaBuilder b = smallImage();
    // Type 10 is run-length true colour, yet the pixel bytes below are plain pattern: this test
    // looks at the records, not the pixels.
    b.imageType = 10;
    b.colorMapFirstEntry = 0x0102;
    // Set although the colour-map type stays 0: the field must be reported as stored, but must not
    // count towards colorMapBytes.
    b.colorMapLength = 0x0304;
    b.colorMapEntrySize = 24;
    b.descriptor = 0x38;  // right to left, top row first, 8 alpha bits
    b.pixelDepth = 32;
    // Replaces the data from smallImage to suit the new depth: 3 * 2 * 4 = 24 bytes.
    b.imageData = patternBytes(3 * 2 * 4, 7);
    const std::string author(41, 'A');  // fills the field: no zero before the date
    // The name takes offsets 2 to 42 and the comments start at 43, in lines of 81 bytes. A reader
    // that went on until a zero would add "first comment" to the name.
    b.extText(2, author).extText(43, "first comment").extText(43 + 81 * 3, "last comment");
    // The file stores the month first and the year third; dateText puts the year in front.
    b.ext16(367, 12).ext16(369, 24).ext16(371, 2026).ext16(373, 13).ext16(375, 14).ext16(377, 15);
    b.extText(379, "job").ext16(420, 1).ext16(422, 2).ext16(424, 3).extText(426, "my  maker \t ");
    b.ext16(467, 123).extText(469, "b").ext32(470, 0xAABBCCDD).aspect(4, 3).gamma(22, 10);
    b.ext32(482, 0x11223344).ext32(490, 0x55667788).attributes(3);
    b.stamp(2, 1, patternBytes(2 * 4, 9));
    b.imageId = {'I', 0, 0x1b, ' '};  // any bytes, kept as stored
    Bytes file = b.build();
    // Written into the built bytes, low byte first: 0x21, 0x43 must be read as 0x4321.
    file[8] = 0x21, file[9] = 0x43, file[10] = 0x65, file[11] = 0x07;  // origins, which the builder leaves 0

    const std::optional<TgaRecords> r = recordsOf(file);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fileSize, file.size());
    // The length is given because the ID holds a zero byte, where the string would otherwise end
    // after "I".
    EXPECT_EQ(r->imageId, std::string("I\0\x1b ", 4));
    ASSERT_TRUE(r->header);
    const auto& h = *r->header;
    EXPECT_EQ(h.idLength, 4);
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
    EXPECT_EQ(h.baseType(), 2);
    EXPECT_TRUE(h.runLength());
    EXPECT_EQ(h.colorMapBytes(), 0u);  // colour-map type 0: the length is not used
    // 18 bytes of header and 4 of Image ID; the colour map adds nothing.
    EXPECT_EQ(h.dataStart(), 18u + 4u);

    ASSERT_TRUE(r->footer);
    EXPECT_EQ(r->footer->extensionOffset, b.extensionOffset);
    ASSERT_TRUE(r->extension);
    const auto& e = *r->extension;
    EXPECT_EQ(e.extensionSize, 495);
    EXPECT_EQ(e.authorName, author);
    EXPECT_EQ(e.authorComments[0], "first comment");
    EXPECT_EQ(e.authorComments[1], "");
    EXPECT_EQ(e.authorComments[3], "last comment");
    ASSERT_TRUE(e.date);
    EXPECT_EQ(qohost::dateText(*e.date), "2026-12-24T13:14:15");
    EXPECT_EQ(e.jobName, "job");
    EXPECT_EQ(e.jobTime, (std::array<std::uint16_t, 3>{1, 2, 3}));
    EXPECT_EQ(e.softwareId, "my  maker");  // the padding goes, the inner blanks stay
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
    // The version is stored in hundredths, so 123 shows as 1.23, followed by its letter.
    EXPECT_EQ(qohost::softwareText(e), "my  maker 1.23b");
    // The blank lines between stay; those after the last do not.
    EXPECT_EQ(qohost::commentLines(e), (std::vector<std::string>{"first comment", "", "", "last comment"}));
    qohost::TgaExtensionRecord firstOnly = e;
    firstOnly.authorComments[3].clear();
    EXPECT_EQ(qohost::commentLines(firstOnly), (std::vector<std::string>{"first comment"}));
}

// The two flags are the results expected from the reader, not settings for the builder. shape is a
// plain function pointer, so the lambdas in the table cannot capture anything.
struct TailCase {
    const char* name;
    bool footer;
    bool extension;
    void (*shape)(TgaBuilder&);
    std::size_t periodFromEnd = 0;  // when not 0: that byte, the signature's period, changed
};

TEST(TgaRecords, FooterAndExtensionAreaOnlyWhenWhole) {
    const TailCase cases[] = {
        {"no footer: an original TGA file", false, false, [](TgaBuilder&) {}},
        {"footer without an extension area", true, false, [](TgaBuilder& b) { b.withFooter = true; }},
        {"another signature", false, false,
         [](TgaBuilder& b) {
             // The area is in the file, but without a known signature there is no footer to lead
             // to it.
             b.withExtension = true;
             b.signature = "TRUEVISION-XFILX";
         }},
        {"the signature's period changed: as the module, still TGA 2.0", true, true,
         [](TgaBuilder& b) { b.extText(2, "me"); }, 2},
        {"extension area named past the end", true, false,
         [](TgaBuilder& b) {
             // The file is 18 + 18 + 26 = 62 bytes long, and an area starting at 40 would end at
             // 535. The footer itself must still be reported.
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
        Bytes file = b.build();
        // The last byte of the file is the zero that ends the signature, so the period is 2 from
        // the end. It is changed in the built bytes, which leaves everything else in place.
        if (c.periodFromEnd != 0) file[file.size() - c.periodFromEnd] = '!';
        const std::optional<TgaRecords> r = recordsOf(file);
        ASSERT_TRUE(r && r->header);
        EXPECT_EQ(r->header->width, 3);
        EXPECT_EQ(r->footer.has_value(), c.footer);
        EXPECT_EQ(r->extension.has_value(), c.extension);
    }
}

TEST(TgaRecords, OnlyWhatLiesWhollyInTheFile) {
    TgaBuilder b = smallImage();
    b.imageId = Bytes(10, 'i');
    const Bytes file = b.build();
    // One byte short of a header: there is still a result, and it gives the file size.
    const std::optional<TgaRecords> short17 = recordsOf(Bytes(file.begin(), file.begin() + 17));
    ASSERT_TRUE(short17);
    EXPECT_EQ(short17->fileSize, 17u);
    EXPECT_FALSE(short17->header);

    // Nine of the ten ID bytes are there. The header still counts, but the ID comes back empty,
    // not cut short.
    const std::optional<TgaRecords> cutInId = recordsOf(Bytes(file.begin(), file.begin() + 18 + 9));
    ASSERT_TRUE(cutInId && cutInId->header);
    EXPECT_EQ(cutInId->header->height, 2);
    EXPECT_EQ(cutInId->header->idLength, 10);
    EXPECT_EQ(cutInId->imageId, "");
    EXPECT_FALSE(cutInId->footer);

    const std::optional<TgaRecords> whole = recordsOf(file);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->imageId, std::string(10, 'i'));

    // Set up by hand, as recordsOf has no way to make the open fail. After a refused open, nothing
    // may be read.
    RecordingStream refusing(file);
    refusing.openResult = 0;
    EXPECT_FALSE(readTgaRecords(refusing));
    EXPECT_TRUE(refusing.callsNamed("read").empty());
}

struct DateCase {
    const char* name;
    std::array<std::uint16_t, 6> stored;  // month, day, year, hour, minute, second
    const char* text;                     // nullptr: no date
};

// One bad field drops the whole date, while the extension area around it is still reported.
TEST(TgaRecords, ADateOnlyWhenItIsOne) {
    const DateCase cases[] = {
        {"not given", {0, 0, 0, 0, 0, 0}, nullptr},
        {"a date", {2, 29, 1996, 23, 59, 59}, "1996-02-29T23:59:59"},
        {"month 13", {13, 1, 2000, 0, 0, 0}, nullptr},
        {"day 0", {1, 0, 2000, 0, 0, 0}, nullptr},
        {"year 0", {1, 1, 0, 0, 0, 0}, nullptr},
        {"hour 24", {1, 1, 2000, 24, 0, 0}, nullptr},
        {"second 60", {1, 1, 2000, 0, 0, 60}, nullptr},
        {"29 February of a common year", {2, 29, 2025, 0, 0, 0}, nullptr},
        {"29 February of a century not divisible by 400", {2, 29, 1900, 0, 0, 0}, nullptr},
        {"29 February 2000", {2, 29, 2000, 0, 0, 0}, "2000-02-29T00:00:00"},
        {"31 April", {4, 31, 2000, 0, 0, 0}, nullptr},
        {"31 December", {12, 31, 2000, 0, 0, 0}, "2000-12-31T00:00:00"},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.name);
        TgaBuilder b = smallImage();
        // The six fields lie at offsets 367 to 377, two bytes apart. Writing zeros still gives the
        // file an extension area, which the check below requires.
        for (unsigned i = 0; i < 6; ++i) b.ext16(367 + 2 * i, c.stored[i]);
        const std::optional<TgaRecords> r = recordsOf(b.build());
        ASSERT_TRUE(r && r->extension);
        EXPECT_EQ(r->extension->date.has_value(), c.text != nullptr);
        // Tests both sides, so that a mismatch already reported above does not lead to reading an
        // empty date or comparing with a null text.
        if (c.text && r->extension->date) {
            EXPECT_EQ(qohost::dateText(*r->extension->date), c.text);
        }
    }
}

}  // namespace
