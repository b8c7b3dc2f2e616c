/*
 * Checks the rows the reader delivers and the stream calls it makes to get them. Images come from
 * a seeded byte pattern, and the expected rows from a separate reference decoder or directly from
 * the file's bytes. The harness stream records each seek and read, so the tests can tell when the
 * window is refilled and when a row is served from memory. Rows must be asked for in order from
 * row 0, and asking for row 0 starts a new pass. The later tests cover refused calls, stamps,
 * files that end too early and reads that come up short.
 */
#include <gtest/gtest.h>

#include "reader/RowConvert.h"
#include "support/Harness.h"
#include "support/ReferenceDecoder.h"

namespace {

using Calls = std::vector<StreamCall>;

// Builds an uncompressed image whose pattern is laid out top row first and then put into the
// file's row order by storeRows, so the same seed gives the same picture in both orders. Depth 8
// becomes a grey image, the others true colour.
TgaBuilder image(std::uint8_t depth, std::uint16_t w, std::uint16_t h, bool topFirst, std::uint32_t seed = 1) {
    TgaBuilder b;
    b.imageType = depth == 8 ? 3 : 2;
    b.pixelDepth = depth;
    b.descriptor = topFirst ? 0x20 : 0x00;
    b.width = w;
    b.height = h;
    // Pixels of depth 15 take two bytes, like those of depth 16; 15 / 8 alone would give one.
    const std::size_t rowBytes = std::size_t{w} * ((depth == 15 ? 16 : depth) / 8);
    b.imageData = storeRows(patternBytes(rowBytes * h, seed), rowBytes, topFirst);
    return b;
}

TEST(OutputRows, Expand5AndPixelExamples) {
    // The widened value is v * 255 / 31 rounded down. Repeating the top bits would differ: 4 would
    // give 33 instead of 32, and 16 would give 132 instead of 131.
    const std::pair<int, int> widen[] = {{0, 0}, {1, 8}, {3, 24}, {4, 32}, {16, 131}, {30, 246}, {31, 255}};
    for (auto [in, out] : widen) EXPECT_EQ(expand5[in], out) << in;

    struct Case {
        std::uint8_t depth;
        Bytes stored;
        Bytes output;
    };
    // The 16-bit values are stored low byte first, with red in the top five colour bits: 0x00,
    // 0x7C is 0x7C00, pure red. 0x0C63 holds 3 in each channel, which widens to 24. 0x8000 has
    // only bit 15 set and still comes out as opaque black.
    const Case cases[] = {
        {16, {0xFF, 0x7F}, {255, 255, 255, 255}}, {16, {0x00, 0x80}, {0, 0, 0, 255}},
        {16, {0x00, 0x7C}, {255, 0, 0, 255}},     {16, {0xE0, 0x03}, {0, 255, 0, 255}},
        {16, {0x1F, 0x00}, {0, 0, 255, 255}},     {16, {0x63, 0x0C}, {24, 24, 24, 255}},
        {24, {0x10, 0x20, 0x30}, {0x30, 0x20, 0x10, 0xFF}},
        {32, {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 0x40}},
        {8, {0x9C}, {0x9C}},
    };
    for (const Case& c : cases) {
        for (bool rle : {false, true}) {
            SCOPED_TRACE(std::to_string(c.depth) + (rle ? " rle" : ""));
            TgaBuilder b = image(c.depth, 1, 1, true);
            b.imageData = rle ? Packets().repeat(1, c.stored).data() : c.stored;
            // Adding 8 turns image types 2 and 3 into their run-length forms 10 and 11.
            if (rle) b.imageType += 8;
            Harness h(b.build());
            ASSERT_TRUE(h.identifyCreateOpen());
            EXPECT_EQ(h.readRow(0), c.output);
        }
    }
}

// Every depth and both orders against the plain reference, with a canary
// after each row to catch writes past width x P.
TEST(OutputRows, UncompressedMatchesReferenceInEveryDepthAndOrder) {
    // 8 to 32: grey and true colour; 100 + n: the kinds read beyond TGA 2.0's
    // forms (grey + alpha, colour maps of 15 and 32-bit entries, 24-bit from entry 9).
    for (int kind : {8, 15, 16, 24, 32, 116, 115, 132, 124}) {
        // Kinds above 100 store 8-bit indexes, except 116, which stores 16-bit grey and alpha
        // pairs.
        const auto depth = static_cast<std::uint8_t>(kind < 100 ? kind : kind == 116 ? 16 : 8);
        for (bool topFirst : {true, false}) {
            for (std::uint16_t width : {1, 5, 333}) {
                SCOPED_TRACE(std::to_string(kind) + (topFirst ? " top " : " bottom ") + std::to_string(width));
                TgaBuilder b = image(depth, width, 7, topFirst, depth + width);
                if (kind == 116) {
                    b.imageType = 3;
                    // Declares 8 alpha bits, so the second byte of each pixel is alpha.
                    b.descriptor |= 8;
                } else if (kind > 100) {
                    b.imageType = 1;
                    b.colorMapType = 1;
                    b.colorMapEntrySize = static_cast<std::uint8_t>(kind - 100);
                    // With a first entry of 9, pixel indexes 0 to 8 lie below the stored entries,
                    // and the pattern may contain such indexes.
                    b.colorMapFirstEntry = kind == 124 ? 9 : 0;
                    b.colorMapLength = 256;
                    // Entry sizes are rounded up to whole bytes, so 15-bit entries take (15 + 7) /
                    // 8 = 2 bytes.
                    b.colorMap = patternBytes(256u * ((kind - 100 + 7) / 8), width);
                }
                const Bytes file = b.build();
                const ReferenceImage ref = referenceDecode(file);
                Harness h(file);
                ASSERT_TRUE(h.identifyCreateOpen());
                const std::size_t rowOut = std::size_t{width} * h.outputBytesPerPixel();
                for (std::int32_t r = 0; r < 7; ++r) {
                    // The 8 extra bytes are the canary; they must still hold 0xEE after the row is
                    // read.
                    Bytes out(rowOut + 8, 0xEE);
                    ASSERT_EQ(h.imageReader->readScanline(r, out.data()), 1);
                    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(rowOut)), ref.rows[r]) << r;
                    EXPECT_EQ(Bytes(out.end() - 8, out.end()), Bytes(8, 0xEE));
                }
            }
        }
    }
}

// A bottom-first file is read in blocks from its end towards its start, while each block itself is
// read forwards.
TEST(ReadWindow, BottomFirstBlocksOfHundredRows) {
    TgaBuilder b = image(8, 1000, 100, false);
    Harness h(b.build());
    ASSERT_TRUE(h.identifyCreateOpen());
    // 65 whole rows of 1000 bytes; the window does not hold a part of a row.
    EXPECT_EQ(h.st().window.size(), 65000u);
    // For this order the start is the end of the pixel data: 18 header bytes plus 100000.
    EXPECT_EQ(h.st().imageStart, 100018u);
    h.stream->clearCalls();
    const Bytes row0 = h.readRow(0);
    // The reader goes to the end of the pixels, then back by one window: 100018 - 65000 = 35018.
    EXPECT_EQ(h.stream->calls, (Calls{{"seek", 100018, 0, 100018}, {"seek", 35018, 0, 35018}, {"read", 65000, 0, 65000}}));
    EXPECT_EQ(row0, Bytes(h.stream->data.begin() + 99018, h.stream->data.begin() + 100018));
    h.stream->clearCalls();
    // Rows 1 to 64 are already in the window, so they must cause no stream call.
    for (std::int32_t r = 1; r < 65; ++r) ASSERT_FALSE(h.readRow(r).empty());
    EXPECT_TRUE(h.stream->calls.empty());
    const Bytes row65 = h.readRow(65);
    // Only 35 rows remain, so the last block is 35000 bytes and starts right behind the header.
    EXPECT_EQ(h.stream->calls, (Calls{{"seek", 18, 0, 18}, {"read", 35000, 0, 35000}}));
    // Row 65 is the last row of this new block: 100018 - 66 * 1000 = 34018.
    EXPECT_EQ(row65, Bytes(h.stream->data.begin() + 34018, h.stream->data.begin() + 35018));
}

TEST(ReadWindow, TopFirstForwardReadsAndEndOfData) {
    TgaBuilder b = image(8, 1000, 100, true);
    Harness h(b.build());  // ends right after the pixel data
    ASSERT_TRUE(h.identifyCreateOpen());
    h.stream->clearCalls();
    h.readRow(0);
    EXPECT_EQ(h.stream->calls, (Calls{{"seek", 18, 0, 18}, {"read", 65000, 0, 65000}}));
    EXPECT_TRUE(h.st().window.moreData());
    for (std::int32_t r = 1; r < 65; ++r) h.readRow(r);
    h.stream->clearCalls();
    EXPECT_EQ(h.readRow(65), Bytes(h.stream->data.begin() + 65018, h.stream->data.begin() + 66018));
    // The stream already stands at the next row, so there is no seek. The read asks for a full
    // window and gets the 35000 bytes that are left, which is how the end of the data is noticed.
    EXPECT_EQ(h.stream->calls, (Calls{{"read", 65000, 0, 35000}}));
    EXPECT_FALSE(h.st().window.moreData());
    h.stream->clearCalls();
    for (std::int32_t r = 66; r < 100; ++r) ASSERT_FALSE(h.readRow(r).empty());
    EXPECT_TRUE(h.stream->calls.empty());
}

TEST(ReadWindow, SmallFileAndLongRows) {
    TgaBuilder small = image(8, 10, 10, false);
    small.withFooter = true;
    const Bytes file = small.build();
    // 18 header bytes, 100 pixel bytes and 26 footer bytes.
    ASSERT_EQ(file.size(), 144u);
    Harness h(file);
    ASSERT_TRUE(h.identifyCreateOpen());
    // A small file gets a smaller window: the 144 bytes less the 18 of the header.
    EXPECT_EQ(h.st().window.size(), 126u);
    h.stream->clearCalls();
    EXPECT_EQ(h.readRow(0), Bytes(file.begin() + 108, file.begin() + 118));
    // The window could hold 126 bytes, but the block read backwards covers only the 100 pixel
    // bytes and leaves out the footer.
    EXPECT_EQ(h.stream->calls, (Calls{{"seek", 118, 0, 118}, {"seek", 18, 0, 18}, {"read", 100, 0, 100}}));

    for (bool topFirst : {true, false}) {
        Harness wide(image(32, 17500, 3, topFirst).build());
        ASSERT_TRUE(wide.identifyCreateOpen());
        // A row of 17500 * 4 = 70000 bytes is longer than the usual window, so the window grows to
        // exactly one row and each row costs one read.
        EXPECT_EQ(wide.st().window.size(), 70000u);
        wide.stream->clearCalls();
        for (std::int32_t r = 0; r < 3; ++r) ASSERT_FALSE(wide.readRow(r).empty());
        EXPECT_EQ(wide.stream->callsNamed("read").size(), 3u);
        for (const StreamCall& c : wide.stream->callsNamed("read")) EXPECT_EQ(c.a, 70000);
    }
    // 3000-byte rows: one read serves 21 rows.
    Harness mid(image(24, 1000, 42, true).build());
    ASSERT_TRUE(mid.identifyCreateOpen());
    mid.readRows(42);
    EXPECT_EQ(mid.stream->callsNamed("read").size(), 2u + 2u + 1u);  // identify, header, footer, 2 windows
}

TEST(ReadImage, PlacesRowZeroLastAndRestartsCleanly) {
    for (bool topFirst : {true, false}) {
        SCOPED_TRACE(topFirst);
        TgaBuilder b = image(24, 3, 3, topFirst);
        const Bytes file = b.build();
        const ReferenceImage ref = referenceDecode(file);
        Harness h(file);
        ASSERT_TRUE(h.identifyCreateOpen());
        // Three pixels of 4 output bytes, with no padding between rows.
        const std::size_t stride = 12;
        Bytes whole(stride * 3, 0);
        // readImage reports success as any value other than 0, so the test does not compare with
        // 1.
        ASSERT_NE(h.imageReader->readImage(0, whole.data()), 0);
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(Bytes(whole.begin() + static_cast<std::ptrdiff_t>((2 - r) * stride),
                            whole.begin() + static_cast<std::ptrdiff_t>((2 - r) * stride + 12)),
                      ref.rows[r]);
    }
    Harness again(image(16, 40, 9, false).build());
    ASSERT_TRUE(again.identifyCreateOpen());
    // Stops after 5 of 9 rows; the next pass must start over from row 0 and not go on from row 5.
    const auto first = again.readRows(5);
    EXPECT_EQ(again.readRows(5), first);

    // An image of height 0 reads successfully without touching the stream or the buffer; the
    // single byte is there to show that.
    TgaBuilder empty = image(24, 4, 0, true);
    Harness e(empty.build());
    ASSERT_TRUE(e.identifyCreateOpen());
    e.stream->clearCalls();
    Bytes none(1, 0x33);
    EXPECT_NE(e.imageReader->readImage(0, none.data()), 0);
    EXPECT_TRUE(e.stream->calls.empty());
    EXPECT_EQ(none[0], 0x33);
}

// Calls outside the row contract: refused, nothing read, nothing written.
TEST(RowContract, CallsOutOfContractAreRefused) {
    // before() brings an open reader into some state, after which reading row must be refused.
    struct Case {
        const char* what;
        std::function<void(Harness&)> before;
        std::int32_t row;
    };
    const Case cases[] = {
        {"first row other than 0", [](Harness&) {}, 1},
        {"row skipped", [](Harness& h) { h.readRows(2); }, 3},
        {"row repeated", [](Harness& h) { h.readRows(2); }, 1},
        {"row at height", [](Harness& h) { h.readRows(4); }, 4},
        {"negative row", [](Harness&) {}, -1},
        {"after close", [](Harness& h) { h.imageReader->close(); }, 0},
        {"after a selection change", [](Harness& h) { h.readRows(2); h.selectWidth(0); }, 2},
    };
    for (bool topFirst : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (topFirst ? " top" : " bottom"));
            TgaBuilder b = image(24, 6, 4, topFirst);
            // The stamp is there for the selection change: row 2 would have been next in the main
            // image, but must fail once the stamp is selected.
            b.stamp(2, 2, Bytes(12, 1));
            Harness h(b.build());
            ASSERT_TRUE(h.identifyCreateOpen());
            c.before(h);
            // Reads made while setting up are dropped, so an empty list proves that the refused
            // call itself did no reading.
            h.stream->clearCalls();
            Bytes out(6 * 4, 0xEE);
            EXPECT_EQ(h.imageReader->readScanline(c.row, out.data()), 0);
            EXPECT_EQ(out, Bytes(6 * 4, 0xEE));
            EXPECT_TRUE(h.stream->calls.empty());
        }
    }
    // Before open, and after a failed open.
    TgaBuilder b = image(24, 6, 4, true);
    // One missing pixel byte is enough to make the open fail.
    b.imageData.pop_back();
    Harness h(b.build());
    ASSERT_TRUE(h.identify() && h.create());
    Bytes out(24, 0xEE);
    EXPECT_EQ(h.imageReader->readScanline(0, out.data()), 0);
    EXPECT_FALSE(h.open());
    EXPECT_EQ(h.imageReader->readScanline(0, out.data()), 0);
    // The buffer has room for one row only, which is enough because a refused readImage must write
    // nothing.
    EXPECT_EQ(h.imageReader->readImage(0, out.data()), 0);
    EXPECT_EQ(out, Bytes(24, 0xEE));
}

TEST(Stamps, ComeTopRowFirstWhateverTheWindow) {
    struct Case {
        const char* what;
        std::uint8_t depth;
        std::uint16_t width, height;  // main image: sizes the window
        std::uint8_t sw, sh;
        bool rle;
    };
    // The main image's size decides how large the window is, so a tiny main image with a large
    // stamp forces several refills: 7 x 1 pixels are 21 bytes, while the 11 x 13 stamp has 429.
    const Case cases[] = {
        {"fits the window", 24, 8, 8, 4, 3, false},
        {"larger than the window, rows not dividing it", 24, 7, 1, 11, 13, false},
        {"larger than one row window", 32, 1, 2, 255, 255, false},
        {"in a run-length file", 16, 20, 5, 9, 7, true},
        {"8-bit in a run-length file", 8, 20, 5, 9, 7, true},
    };
    for (const Case& c : cases) {
        for (bool topFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (topFirst ? " top" : " bottom"));
            const std::uint32_t bpp = c.depth / 8;
            TgaBuilder b = image(c.depth, c.width, c.height, topFirst, 5);
            if (c.rle) {
                b.imageType += 8;
                // Only the main image is packed. The stamp is stored uncompressed even in a
                // run-length file, so the reader has to change its way of reading when the
                // selection changes.
                b.imageData = encodeRunLength(b.imageData, bpp, Packing::Greedy);
            }
            const Bytes stampTop = patternBytes(std::size_t{c.sw} * c.sh * bpp, 77);
            // The stamp's rows are stored in the file's order, yet must come out top row first in
            // both cases.
            b.stamp(c.sw, c.sh, storeRows(stampTop, std::size_t{c.sw} * bpp, topFirst));
            const Bytes file = b.build();
            Harness h(file);
            ASSERT_TRUE(h.identifyCreateOpen());
            ASSERT_EQ(h.selectWidth(0), 1);
            // The same stamp stored as a main image of its own is the reference.
            TgaBuilder alone = image(c.depth, c.sw, c.sh, true);
            alone.imageData = stampTop;
            const ReferenceImage ref = referenceDecode(alone.build());
            h.stream->clearCalls();
            const auto rowsOut = h.readRows(c.sh);
            // The first call must be a seek to the stamp, since nothing has positioned the stream
            // there before.
            EXPECT_EQ(h.stream->calls.front(), (StreamCall{"seek", static_cast<std::int64_t>(h.st().stampStart), 0,
                                                           static_cast<std::int64_t>(h.st().stampStart)}));
            for (int r = 0; r < c.sh; ++r) ASSERT_EQ(rowsOut[r], ref.rows[r]) << r;
            // And back to the main image.
            ASSERT_EQ(h.selectWidth(c.width), 1);
            // Row 0 of the main image must be readable again at its full width after the stamp has
            // used the window.
            EXPECT_EQ(h.readRow(0).size(), std::size_t{c.width} * h.outputBytesPerPixel());
        }
    }
}

// A stamp whose rows run past the end of the file: the rows the file holds
// whole are delivered, the row it ends in and every row after it fail.
TEST(Stamps, RowsPastTheEndOfTheFileFail) {
    for (bool topFirst : {true, false}) {
        SCOPED_TRACE(topFirst);
        TgaBuilder b = image(24, 4, 2, topFirst);
        // 30-byte rows, none stored: behind the size bytes lie only the 495
        // bytes of the extension area and the 26 of the footer, 17 rows and 11 bytes.
        b.stamp(10, 40, {});
        const Bytes file = b.build();
        Harness h(file);
        ASSERT_TRUE(h.identifyCreateOpen());
        ASSERT_EQ(h.selectWidth(0), 1);
        // Checks the layout the expectations rest on: 495 + 26 = 521 = 17 * 30 + 11. The offset
        // points at the two size bytes, so the rows begin 2 bytes later.
        ASSERT_EQ(file.size() - (b.stampOffset + 2), 17u * 30 + 11);
        const auto rowsOut = h.readRows(40);
        // Stored top row first, row r is the r-th 30 bytes; stored bottom row
        // first, row 0 is the last row, which the file does not hold.
        const std::size_t whole = topFirst ? 17 : 0;
        Bytes stored(file.begin() + b.stampOffset + 2, file.end());
        // Keeps only the rows the file holds whole: 510 bytes, or none for the bottom-first file.
        stored.resize(whole * 30);
        TgaBuilder alone = image(24, 10, static_cast<std::uint16_t>(whole), true);
        alone.imageData = stored;
        const ReferenceImage ref = referenceDecode(alone.build());
        for (std::size_t r = 0; r < 40; ++r) {
            if (r < whole) {
                ASSERT_EQ(rowsOut[r], ref.rows[r]) << r;
            } else {
                // An empty entry from readRows stands for a row that failed.
                ASSERT_TRUE(rowsOut[r].empty()) << r;
            }
        }
        // Row 0 is placed last, 39 strides in, and needs 10 * 4 = 40 bytes there.
        Bytes image(std::size_t(h.st().outputStride) * 39 + 40, 0xEE);
        EXPECT_EQ(h.imageReader->readImage(0, image.data()), 0);
        // One row that cannot be read fails the whole image and leaves the image data error
        // behind.
        EXPECT_EQ(h.st().lastError, ErrImageData);
    }
}

// A read that comes up short delivers no row it did not fill: each row is
// the file's own or fails, and the rows after a failed one fail until row 0.
TEST(ReadWindow, ShortReadsFailTheRowsTheyCutShort) {
    for (bool topFirst : {true, false}) {
        SCOPED_TRACE(topFirst);
        const Bytes file = image(8, 100, 50, topFirst).build();
        Harness h(file);
        ASSERT_TRUE(h.identifyCreateOpen());
        // Fill the window with real rows first, then let every read come up short.
        h.readRows(50);
        // The 5000 pixel bytes shrink to 5000 / 3 = 1666, which is 16 rows and 66 bytes of the
        // next. The window still holds good rows from the pass before, so a reader that ignored
        // the short count would deliver too many rows.
        h.stream->readFilter = [](std::int32_t asked, std::int32_t left) { return std::min(asked, left) / 3; };
        const auto rowsOut = h.readRows(50);
        const ReferenceImage ref = referenceDecode(file);
        std::size_t delivered = 0;
        while (delivered < 50 && !rowsOut[delivered].empty()) {
            ASSERT_EQ(rowsOut[delivered], ref.rows[delivered]) << delivered;
            ++delivered;
        }
        // Stored top row first, the third of the window read holds 16 whole
        // rows; stored bottom row first, no block comes whole.
        EXPECT_EQ(delivered, topFirst ? 16u : 0u);
        // After the first failure no later row may succeed, even if its bytes could be read.
        for (std::size_t r = delivered; r < 50; ++r) EXPECT_TRUE(rowsOut[r].empty()) << r;
        // A whole read again, from row 0: every row.
        h.stream->readFilter = nullptr;
        // The failure must not outlast the pass: asking for row 0 clears it.
        EXPECT_EQ(h.readRows(50), ref.rows);
    }
}

}  // namespace
