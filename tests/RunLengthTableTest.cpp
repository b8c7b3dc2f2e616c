// Run-length images of every depth, width and packing against the plain
// reference decoder, including rows whose data straddles window refills.
#include <gtest/gtest.h>

#include "support/Harness.h"
#include "support/ReferenceDecoder.h"

namespace {

// Pixels in runs of 1 to 200 equal values, so that packets of every kind occur.
Bytes runsOfPixels(std::size_t pixels, unsigned bpp, std::uint32_t seed) {
    const Bytes noise = patternBytes(pixels * bpp + pixels, seed);
    Bytes out;
    std::size_t i = 0, n = 0;
    while (n < pixels) {
        const std::size_t run = std::min<std::size_t>(1 + noise[i++ % noise.size()] % 200, pixels - n);
        for (std::size_t k = 0; k < run; ++k)
            for (unsigned c = 0; c < bpp; ++c) out.push_back(noise[(n * bpp + c) % noise.size()]);
        n += run;
    }
    return out;
}

// The kinds of file: image type (without the run-length 8), bits per pixel,
// and for colour-mapped files the map's entry size and first entry.
struct FileKind {
    const char* name;
    std::uint8_t type, depth;
    std::uint8_t mapBits = 0;
    std::uint16_t mapFirst = 0;
};

const FileKind kGrey8{"grey 8", 3, 8}, k16{"16", 2, 16}, k24{"24", 2, 24}, k32{"32", 2, 32};
// Kinds read beyond the TGA 2.0 forms.
const FileKind kGreyAlpha{"grey + alpha", 3, 16}, kMap16{"mapped, 16-bit map from entry 3", 1, 8, 16, 3},
    kMap32{"mapped, 32-bit map with alpha", 1, 8, 32};

Bytes rleFile(const FileKind& kind, std::uint16_t width, std::uint16_t height, bool topFirst, Packing packing,
              std::uint32_t seed) {
    const unsigned bpp = kind.depth / 8;
    TgaBuilder b;
    b.imageType = static_cast<std::uint8_t>(kind.type + 8);
    b.pixelDepth = kind.depth;
    // Alpha bits for the kinds with an alpha byte read beyond TGA 2.0's forms.
    const bool alpha = kind.mapBits == 32 || (kind.type == 3 && bpp == 2);
    b.descriptor = static_cast<std::uint8_t>((topFirst ? 0x20 : 0x00) | (alpha ? 8 : 0));
    b.width = width;
    b.height = height;
    b.imageData = encodeRunLength(runsOfPixels(std::size_t{width} * height, bpp, seed), bpp, packing);
    if (kind.mapBits != 0) {
        b.colorMapType = 1;
        b.colorMapFirstEntry = kind.mapFirst;
        b.colorMapLength = 250;
        b.colorMapEntrySize = kind.mapBits;
        b.colorMap = patternBytes(250u * (kind.mapBits / 8), seed);
    }
    b.withFooter = true;  // the footer keeps the file longer than the data
    return b.build();
}

Bytes rleFile(std::uint8_t depth, std::uint16_t width, std::uint16_t height, bool topFirst, Packing packing,
              std::uint32_t seed) {
    const FileKind& kind = depth == 8 ? kGrey8 : depth == 16 ? k16 : depth == 24 ? k24 : k32;
    return rleFile(kind, width, height, topFirst, packing, seed);
}

struct Case {
    const FileKind* kind;
    std::uint16_t width;
    std::uint16_t height;
};

TEST(RunLength, MatchesReferenceAcrossDepthsWidthsAndPackings) {
    std::vector<Case> cases;
    for (const FileKind* kind : {&kGrey8, &k16, &k24, &k32, &kGreyAlpha, &kMap16, &kMap32})
        for (auto [w, h] : {std::pair{1, 300}, {3, 200}, {5, 200}, {300, 120}, {8188, 6}, {65535, 2}})
            cases.push_back({kind, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)});
    for (const Case& c : cases) {
        for (Packing packing : {Packing::OnePixelRaw, Packing::LongRepeats, Packing::Greedy}) {
            // The kinds read beyond TGA 2.0's forms in both orders; the others alternate.
            const bool alternate = (c.width + static_cast<int>(packing)) % 2 == 0;
            const bool newKind = c.kind == &kGreyAlpha || c.kind == &kMap16 || c.kind == &kMap32;
            for (bool topFirst : newKind ? std::vector<bool>{true, false} : std::vector<bool>{alternate}) {
                SCOPED_TRACE(std::string(c.kind->name) + " x " + std::to_string(c.width) + " packing " +
                             std::to_string(static_cast<int>(packing)) + (topFirst ? " top" : " bottom"));
                const Bytes file = rleFile(*c.kind, c.width, c.height, topFirst, packing, c.width + c.kind->depth);
                const ReferenceImage ref = referenceDecode(file);
                ASSERT_EQ(ref.completeRows, c.height);
                Harness h(file);
                ASSERT_TRUE(h.identifyCreateOpen());
                for (std::int32_t r = 0; r < c.height; ++r) ASSERT_EQ(h.readRow(r), ref.rows[r]) << "row " << r;
            }
        }
    }
}

// Rows of one-pixel packets need a header and a value per pixel: more than
// 4/3 of a row at depths 1 and 2. The first row is packed so that a later row
// starts with fewer bytes in the window than it needs (500 of 600 at depth 1,
// 850 of 900 at depth 2) while the file holds the rest: it must still decode.
TEST(RunLength, OnePixelPacketRowsAlwaysFitTheRefill) {
    for (std::uint8_t depth : {8, 16}) {
        SCOPED_TRACE(int(depth));
        const unsigned bpp = depth / 8;
        Packets first;
        if (depth == 8) {
            for (int i = 0; i < 50; ++i) first.repeat(6, {7});
        } else {
            first.raw(2, {1, 2, 3, 4});
            for (int i = 0; i < 214; ++i) first.repeat(1, {5, 6});
            first.repeat(84, {5, 6});
        }
        ASSERT_EQ(first.data().size(), depth == 8 ? 100u : 650u);
        TgaBuilder b;
        b.imageType = depth == 8 ? 11 : 10;
        b.pixelDepth = depth;
        b.descriptor = 0x20;
        b.width = 300;
        b.height = 400;
        b.imageData = first.data();
        const Bytes rest = encodeRunLength(patternBytes(300 * 399 * bpp, 2), bpp, Packing::OnePixelRaw);
        b.imageData.insert(b.imageData.end(), rest.begin(), rest.end());
        b.withFooter = true;
        const Bytes file = b.build();
        const ReferenceImage ref = referenceDecode(file);
        Harness h(file);
        ASSERT_TRUE(h.identifyCreateOpen());
        for (std::int32_t r = 0; r < 400; ++r) ASSERT_EQ(h.readRow(r), ref.rows[r]) << r;
    }
}

TEST(RunLength, ReadImagePlacesRowsInFileOrder) {
    for (bool topFirst : {true, false}) {
        const Bytes file = rleFile(24, 7, 3, topFirst, Packing::Greedy, 3);
        const ReferenceImage ref = referenceDecode(file);
        Harness h(file);
        ASSERT_TRUE(h.identifyCreateOpen());
        Bytes whole(28 * 3);
        ASSERT_EQ(h.imageReader->readImage(0, whole.data()), 1);
        // Delivered row r lands in output row height-1-r.
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(Bytes(whole.begin() + (2 - r) * 28, whole.begin() + (3 - r) * 28), ref.rows[r]);
    }
}

// Truncation inside a header, a value and a raw run: readImage stops at the
// first incomplete row with code 6 and the rows before it in place.
TEST(RunLength, TruncatedDataFailsAtTheFirstIncompleteRow) {
    for (std::uint8_t depth : {8, 16, 24, 32}) {
        for (Packing packing : {Packing::OnePixelRaw, Packing::LongRepeats, Packing::Greedy}) {
            TgaBuilder b;
            const unsigned bpp = depth / 8;
            b.imageType = depth == 8 ? 11 : 10;
            b.pixelDepth = depth;
            b.width = 50;
            b.height = 10;
            const Bytes full = encodeRunLength(runsOfPixels(500, bpp, 5), bpp, packing);
            for (std::size_t cut : {full.size() / 2, full.size() / 2 + 1, full.size() - 1}) {
                SCOPED_TRACE(std::to_string(depth) + " packing " + std::to_string(int(packing)) + " cut " +
                             std::to_string(cut));
                b.imageData.assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
                const Bytes file = b.build();
                const ReferenceImage ref = referenceDecode(file);
                ASSERT_LT(ref.completeRows, 10u);
                Harness h(file);
                ASSERT_TRUE(h.identifyCreateOpen());
                const std::size_t stride = std::size_t(h.st().outputStride);
                Bytes whole(stride * 10, 0xEE);
                EXPECT_EQ(h.imageReader->readImage(0, whole.data()), 0);
                EXPECT_EQ(h.st().lastError, ErrImageData);
                for (std::uint32_t r = 0; r < ref.completeRows; ++r)
                    EXPECT_EQ(Bytes(whole.begin() + static_cast<std::ptrdiff_t>((9 - r) * stride),
                                    whole.begin() + static_cast<std::ptrdiff_t>((9 - r) * stride + ref.rows[r].size())),
                              ref.rows[r]);
                // Reading starts cleanly again at row 0, with no state of the failed pass.
                if (ref.completeRows > 0) {
                    EXPECT_EQ(h.readRow(0), ref.rows[0]);
                }
                EXPECT_EQ(h.st().lastError, 0);
            }
        }
    }
}

}  // namespace
