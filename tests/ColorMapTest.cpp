// Colour maps of every entry size common writers use, starting at any entry:
// the host still gets a 256-entry palette of blue, green, red, or, when the
// map's alpha varies, R, G, B, A rows with the tags of a 32-bit image, as
// grey + alpha images have.
#include <gtest/gtest.h>

#include "support/Harness.h"
#include "support/ReferenceDecoder.h"

namespace {

// One colour map to try. It defines entries first to first + length - 1, of which an 8-bit index
// reaches those below 256: entries 250 to 289, for instance, leave 6 usable.
struct MapCase {
    const char* what;
    std::uint8_t entryBits;
    std::uint16_t first;
    std::uint16_t length;
    bool opaque32 = false;  // 32-bit entries whose alpha is 255 throughout
};

// The encoder gets the indices without a row length, so run-length packets may cross row ends. The
// default width 37 is not a multiple of 4, which makes padding visible: palette rows have a stride
// of 40, RGBA rows 37 * 4 = 148.
TgaBuilder mappedFile(const MapCase& c, bool rle, bool topFirst, std::uint16_t width = 37, std::uint16_t height = 9) {
    TgaBuilder b;
    b.imageType = rle ? 9 : 1;
    b.pixelDepth = 8;
    // Bit 0x20 stores the top row first; the low four bits announce 8 alpha bits for 32-bit
    // entries and none for the others.
    b.descriptor = static_cast<std::uint8_t>((topFirst ? 0x20 : 0x00) | (c.entryBits == 32 ? 8 : 0));
    b.width = width;
    b.height = height;
    b.colorMapType = 1;
    b.colorMapFirstEntry = c.first;
    b.colorMapLength = c.length;
    b.colorMapEntrySize = c.entryBits;
    // Entries round up to whole bytes, so 15 bits take (15 + 7) / 8 = 2. The two 32-bit maps that
    // start at entry 0 share the seed 32 and so differ only in the alpha bytes set below.
    b.colorMap = patternBytes(std::size_t{c.length} * ((c.entryBits + 7) / 8), c.entryBits + c.first);
    if (c.opaque32)
        for (std::size_t i = 3; i < b.colorMap.size(); i += 4) b.colorMap[i] = 0xFF;
    const Bytes indices = patternBytes(std::size_t{width} * height, width);
    b.imageData = rle ? encodeRunLength(indices, 1, Packing::Greedy) : indices;
    return b;
}

// Each case runs raw and run-length in both row orders. The expected palette, rows and output form
// come from referenceDecode, so ref.mappedToRgba picks the branch, not the table.
TEST(ColorMap, EveryEntrySizeAndFirstEntryMatchesTheReference) {
    const MapCase cases[] = {
        {"8-bit grey entries", 8, 0, 256},
        {"15-bit entries", 15, 0, 200},
        {"16-bit entries", 16, 0, 256},
        {"24-bit entries from entry 10", 24, 10, 100},
        {"24-bit, 300 entries", 24, 0, 300},
        {"16-bit from entry 250", 16, 250, 40},
        {"24-bit from entry 300: nothing reachable", 24, 300, 4},
        {"32-bit entries, opaque", 32, 0, 256, true},
        {"32-bit entries, alpha varies", 32, 0, 256},
        {"32-bit from entry 5, alpha varies", 32, 5, 20},
    };
    for (const MapCase& c : cases) {
        for (bool rle : {false, true}) {
            for (bool topFirst : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + (rle ? " rle" : "") + (topFirst ? " top" : " bottom"));
                TgaBuilder b = mappedFile(c, rle, topFirst);
                const Bytes file = b.build();
                const ReferenceImage ref = referenceDecode(file);
                Harness h(file);
                ASSERT_TRUE(h.identifyCreateOpen());
                // Open has to step over the whole map, unreachable entries included, or the pixels
                // would start at the wrong byte: 300 entries of 24 bits put the image data at 18 +
                // 900 = 918.
                EXPECT_EQ(h.st().window.filePosition(), 18u + b.colorMap.size());
                QoOutWord map = 0, photometric = 0, samples = 0;
                ASSERT_EQ(h.tag(ColorMap, &map), 1);
                ASSERT_EQ(h.tag(PhotometricInterpretation, &photometric), 1);
                ASSERT_EQ(h.tag(SamplesPerPixel, &samples), 1);
                if (ref.mappedToRgba) {
                    // As a 32-bit image with 8 alpha bits and no extension area.
                    EXPECT_EQ(map, 0u);
                    EXPECT_EQ(photometric, 2u);
                    EXPECT_EQ(samples, 4u);
                    // Starts at a value that is not expected, so the 0 below must have been
                    // written by the call.
                    QoOutWord extra = 9;
                    EXPECT_EQ(h.tag(ExtraSamples, &extra), 1);
                    EXPECT_EQ(extra, 0u);
                    EXPECT_EQ(h.st().outputStride, 37 * 4);
                } else {
                    ASSERT_NE(map, 0u);
                    // The tag's value is the palette's address. It holds 256 entries of 3 bytes,
                    // 768 in all, whatever length the file's map has.
                    const auto* palette = reinterpret_cast<const std::uint8_t*>(map);
                    EXPECT_EQ(Bytes(palette, palette + 768), ref.palette);
                    EXPECT_EQ(photometric, 3u);
                    EXPECT_EQ(samples, 1u);
                    EXPECT_EQ(h.st().outputStride, 40);
                }
                ASSERT_EQ(ref.completeRows, 9u);
                EXPECT_EQ(h.readRows(9), ref.rows);
                // readImage too, rows at outputStride.
                const std::size_t stride = std::size_t(h.st().outputStride);
                // readImage lays the rows out bottom-up: row 0 goes to offset 8 * stride, which is
                // 320 for the palette kind. Only the row's own bytes are compared, not its
                // padding.
                Bytes whole(stride * 9, 0xEE);
                ASSERT_EQ(h.imageReader->readImage(0, whole.data()), 1);
                for (std::size_t r = 0; r < 9; ++r)
                    EXPECT_EQ(Bytes(whole.begin() + static_cast<std::ptrdiff_t>((8 - r) * stride),
                                    whole.begin() + static_cast<std::ptrdiff_t>((8 - r) * stride + ref.rows[r].size())),
                              ref.rows[r]);
            }
        }
    }
}

// Fixed values: 5-bit widening with the attribute bit ignored, grey levels,
// the first entry's place, black where no entry lies, alpha from the entry.
TEST(ColorMap, EntryExamples) {
    struct Example {
        const char* what;
        std::uint8_t bits;
        std::uint16_t first;
        Bytes entries;
        std::uint8_t index;
        Bytes paletteEntry;  // blue, green, red; empty: an RGBA row instead
        Bytes rowPixel;
    };
    // 0x7C00 holds 31 in its red bits, which must widen to 255; a plain shift by 3 would stop at
    // 248. 0x0C63 holds 3 in each channel and gives 3 << 3 = 24, where scaling by 255 / 31 with
    // rounding would give 25. A single entry with alpha 0x40 is enough to turn the rows into RGBA.
    const Example examples[] = {
        {"16-bit red", 16, 0, {0x00, 0x7C}, 0, {0, 0, 255}, {0}},
        {"16-bit red, attribute bit set", 16, 0, {0x00, 0xFC}, 0, {0, 0, 255}, {0}},
        {"15-bit 3 in every channel", 15, 0, {0x63, 0x0C}, 0, {24, 24, 24}, {0}},
        {"8-bit grey", 8, 0, {0x40}, 0, {0x40, 0x40, 0x40}, {0}},
        {"first entry 7 lands at 7", 24, 7, {1, 2, 3}, 7, {1, 2, 3}, {7}},
        {"below the first entry: black", 24, 7, {1, 2, 3}, 6, {0, 0, 0}, {6}},
        {"32-bit, alpha 0x40", 32, 0, {0x10, 0x20, 0x30, 0x40}, 0, {}, {0x30, 0x20, 0x10, 0x40}},
        {"32-bit, uncovered index: opaque black", 32, 0, {0x10, 0x20, 0x30, 0x40}, 1, {}, {0, 0, 0, 0xFF}},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.what);
        TgaBuilder b;
        b.imageType = 1;
        b.pixelDepth = 8;
        b.width = 1;
        b.height = 1;
        b.colorMapType = 1;
        b.colorMapFirstEntry = e.first;
        b.colorMapEntrySize = e.bits;
        b.colorMap = e.entries;
        // Comes to 1 in every example, so any index other than the first entry is uncovered.
        b.colorMapLength = static_cast<std::uint16_t>(e.entries.size() / ((e.bits + 7) / 8));
        b.imageData = {e.index};
        Harness h(b.build());
        ASSERT_TRUE(h.identifyCreateOpen());
        EXPECT_EQ(h.readRow(0), e.rowPixel);
        QoOutWord map = 0;
        h.tag(ColorMap, &map);
        if (e.paletteEntry.empty()) {
            EXPECT_EQ(map, 0u);
        } else {
            ASSERT_NE(map, 0u);
            // Indexed by the pixel value, not by the place in the file's map: with first entry 7,
            // index 7 reads palette bytes 21 to 23.
            const auto* palette = reinterpret_cast<const std::uint8_t*>(map) + 3 * e.index;
            EXPECT_EQ(Bytes(palette, palette + 3), e.paletteEntry);
        }
    }
}

// A colour-mapped image with alpha in its map, and a grey + alpha image,
// answer the tags exactly as a 32-bit image with the same descriptor and
// attributes type.
TEST(ColorMap, AlphaKindsAnswerLikeThirtyTwoBitPixels) {
    struct Attr {
        std::uint8_t alphaBits;
        std::optional<std::uint8_t> attributes;
    };
    for (const Attr& a : {Attr{8, {}}, Attr{0, {}}, Attr{8, 3}, Attr{8, 4}, Attr{8, 1}, Attr{0, 7}}) {
        SCOPED_TRACE(std::to_string(a.alphaBits) + " alpha bits, attributes " + (a.attributes ? std::to_string(*a.attributes) : "-"));
        TgaBuilder mapped = mappedFile({"", 32, 0, 16}, false, true, 4, 2);
        TgaBuilder pixels;
        pixels.imageType = 2;
        pixels.pixelDepth = 32;
        pixels.width = 4;
        pixels.height = 2;
        pixels.imageData = Bytes(32, 1);
        // Copied from the 32-bit image to share its size; eight pixels take 16 bytes at two bytes
        // each, against 32 at four.
        TgaBuilder greyAlpha = pixels;
        greyAlpha.imageType = 3;
        greyAlpha.pixelDepth = 16;
        greyAlpha.imageData = Bytes(16, 1);
        // Gives all three files the same descriptor and attributes, overwriting the descriptor
        // mappedFile chose, so a difference in the answers can only come from how the pixels are
        // stored.
        for (TgaBuilder* b : {&mapped, &greyAlpha, &pixels}) {
            b->descriptor = static_cast<std::uint8_t>(0x20 | a.alphaBits);
            if (a.attributes) b->attributes(*a.attributes);
        }
        Harness hp(pixels.build());
        ASSERT_TRUE(hp.identifyCreateOpen());
        for (TgaBuilder* b : {&mapped, &greyAlpha}) {
            SCOPED_TRACE(b == &mapped ? "mapped" : "grey + alpha");
            Harness h(b->build());
            ASSERT_TRUE(h.identifyCreateOpen());
            for (std::uint32_t tag : {PhotometricInterpretation, SamplesPerPixel, ExtraSamples, ImageWidth, BitsPerSample,
                                      ColorMap}) {
                // Both words start at 77, so the comparison also notices when one image writes a
                // value and the other leaves the word alone.
                QoOutWord m = 77, p = 77;
                EXPECT_EQ(h.tag(tag, &m), hp.tag(tag, &p)) << tag;
                EXPECT_EQ(m, p) << tag;
            }
            EXPECT_EQ(h.st().outputStride, hp.st().outputStride);
        }
    }
}

}  // namespace

namespace {

// Postage stamps of the kinds read beyond TGA 2.0's forms come top row first
// through the same conversion as the main image, in files of both compressions
// and both orders.
TEST(ColorMap, StampsOfTheNewKinds) {
    // 116 is just a label for grey + alpha, as 16 already stands for a map entry size.
    for (int kind : {16, 32, 116}) {  // 16 and 32-bit colour maps, grey + alpha
        for (bool rle : {false, true}) {
            for (bool topFirst : {true, false}) {
                SCOPED_TRACE(std::to_string(kind) + (rle ? " rle" : "") + (topFirst ? " top" : " bottom"));
                const bool greyAlpha = kind == 116;
                TgaBuilder b = greyAlpha ? TgaBuilder{} : mappedFile({"", static_cast<std::uint8_t>(kind), 2, 200}, rle, topFirst);
                if (greyAlpha) {
                    b.imageType = rle ? 11 : 3;
                    b.pixelDepth = 16;
                    b.descriptor = topFirst ? 0x28 : 0x08;
                    b.width = 37;
                    b.height = 9;
                    const Bytes pixels = patternBytes(37 * 9 * 2, 3);
                    b.imageData = rle ? encodeRunLength(pixels, 2, Packing::Greedy) : pixels;
                }
                const std::size_t bpp = greyAlpha ? 2 : 1;
                // The rows are made top first, then stored in the order the file's descriptor
                // names. The stamp stays uncompressed even when the main image is run-length.
                const Bytes stampTop = patternBytes(11 * 6 * bpp, 77);
                b.stamp(11, 6, storeRows(stampTop, 11 * bpp, topFirst));
                Harness h(b.build());
                ASSERT_TRUE(h.identifyCreateOpen());
                ASSERT_EQ(h.selectWidth(0), 1);
                // The stamp as a main image of its own, uncompressed, is the reference.
                TgaBuilder alone = b;
                // The copy keeps the colour map, so indices still lead to the same colours. It can
                // take stampTop as it is, because its descriptor is forced to top row first
                // whatever order the file itself uses.
                alone.withStamp = false;
                alone.withExtension = false;
                alone.imageType = greyAlpha ? 3 : 1;
                alone.descriptor |= 0x20;
                alone.width = 11;
                alone.height = 6;
                alone.imageData = stampTop;
                const ReferenceImage ref = referenceDecode(alone.build());
                EXPECT_EQ(h.readRows(6), ref.rows);
            }
        }
    }
}

}  // namespace
