// The host's image assembly: palette, alpha rules, mirroring and row order.
#include <gtest/gtest.h>

#include "ImageAssembly.h"
#include <qotgard/host/kit/MemoryStream.h>
#include "support/TgaBuilder.h"
#include "analyzer/TgaAnalyzer.h"

using namespace qotgard;

namespace {

// Carries the outcome of one assembly. The error and the image are both kept whatever the result,
// so a test can look at either from a single call.
struct Assembled {
    bool ok = false;
    qohost::HostError error;
    qohost::ImageBuffer image;
};

// Runs the file's bytes through an in-memory stream and a fresh analyzer, so no state passes from
// one call to the next. Leaving out the options gives the default-constructed ones, which several
// tests use as the baseline that Keep, forced RGBA or a stamp is compared with.
Assembled assembleFile(const Bytes& file, qohost::AssemblyOptions options = {}) {
    Assembled a;
    qohost::MemoryStream stream(file.data(), file.size());
    TgaAnalyzer analyzer;
    a.ok = qohost::assemble(analyzer, stream, options, a.image, a.error);
    // Ties the flag to the error: success must leave the error empty and failure must fill it in.
    // FailuresSayWhy looks at the cause alone and relies on this check to know that the assembly
    // also returned false.
    EXPECT_EQ(a.ok, !a.error);
    return a;
}

// A 2 x 2 true-colour image, top row first in the picture: pixels (B, G, R, A)
// p0 p1 / p2 p3, stored in the order the descriptor gives.
TgaBuilder quad(std::uint8_t depth, std::uint8_t descriptor, const std::vector<Bytes>& topFirst) {
    // The loops run in stored order and look up which picture pixel belongs at each place. With
    // descriptor 0x00 the data comes out as p2 p3 p0 p1, with 0x10 as p3 p2 p1 p0, with 0x30 as p1
    // p0 p3 p2, and with 0x20 unchanged. Callers can therefore list pixels and expectations in
    // picture order whatever the descriptor. Each pixel must hold as many bytes as the depth
    // takes, since nothing is padded here.
    TgaBuilder b;
    b.imageType = 2;
    b.pixelDepth = depth;
    b.descriptor = descriptor;
    b.width = 2;
    b.height = 2;
    const bool top = (descriptor & 0x20) != 0;
    const bool right = (descriptor & 0x10) != 0;
    for (int sr = 0; sr < 2; ++sr) {
        const int r = top ? sr : 1 - sr;
        for (int sx = 0; sx < 2; ++sx) {
            const int x = right ? 1 - sx : sx;
            const Bytes& p = topFirst[static_cast<std::size_t>(r * 2 + x)];
            b.imageData.insert(b.imageData.end(), p.begin(), p.end());
        }
    }
    return b;
}

// quad(), run-length encoded on request (one packet a pixel or greedy), with
// an extension area's attributes type where one is given.
TgaBuilder alphaQuad(std::uint8_t depth, std::uint8_t descriptor, const std::vector<Bytes>& topFirst, bool rle,
                     std::optional<std::uint8_t> attributes) {
    // The pixels are put in stored order first and encoded afterwards, so the packets follow the
    // file's order. Encoding counts pixels as depth / 8 bytes, which holds for the 16 and 32 bits
    // used here but would not for 15.
    TgaBuilder b = quad(depth, descriptor, topFirst);
    if (rle) {
        b.imageType = 10;
        b.imageData = encodeRunLength(b.imageData, depth / 8, depth == 32 ? Packing::OnePixelRaw : Packing::Greedy);
    }
    // Tests whether a value was given, not whether it is non-zero: attributes type 0 is written
    // like the others and has its own case in AlphaRules.
    if (attributes) b.attributes(*attributes);
    return b;
}

// Bit 0x20 puts the top row first and bit 0x10 the right-hand pixel first, so the four descriptors
// cover each corner the data can start from. The expected bytes are the same for all of them, with
// blue, green, red turned into red, green, blue: {1, 2, 3} comes out as 3, 2, 1.
TEST(Assembly, EveryRowOrderComesOutTopLeftFirst) {
    const std::vector<Bytes> px = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    const Bytes expected = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
    for (std::uint8_t descriptor : {0x00, 0x10, 0x20, 0x30}) {
        for (bool rle : {false, true}) {
            SCOPED_TRACE(std::to_string(descriptor) + (rle ? " rle" : ""));
            TgaBuilder b = quad(24, descriptor, px);
            if (rle) {
                b.imageType = 10;
                b.imageData = encodeRunLength(b.imageData, 3, Packing::Greedy);
            }
            Assembled a = assembleFile(b.build());
            ASSERT_TRUE(a.ok) << describe(a.error);
            EXPECT_EQ(a.image.description.layout, qohost::Layout::Rgb);
            EXPECT_EQ(a.image.pixels, expected);
            // The flag is set for run-length files stored bottom row first, here descriptors 0x00
            // and 0x10, and stays clear for uncompressed ones. It does not describe the order of
            // the pixels, which were just found to be top row first in either case.
            EXPECT_EQ(a.image.description.bottomFirst, rle && !(descriptor & 0x20));
        }
    }
}

TEST(Assembly, AlphaRules) {
    struct Case {
        const char* what;
        std::uint8_t descriptor;
        std::optional<std::uint8_t> attributes;
        Bytes alphas;
        bool keepZero;
        qohost::Layout layout;
        Bytes expectedAlpha;  // empty: no alpha channel
    };
    // The extension area's attributes type, where it is one the rules know, outranks the
    // descriptor's count of alpha bits. Without it, or with a reserved value such as 9, the count
    // decides, and then a channel of nothing but zeros is dropped unless keepZero is set. The
    // layout expected is RGBA or RGB accordingly.
    const Case cases[] = {
        {"straight", 0x28, 3, {0, 64, 128, 255}, false, qohost::Layout::Rgba, {0, 64, 128, 255}},
        {"unspecified kept", 0x28, {}, {0, 64, 128, 255}, false, qohost::Layout::Rgba, {0, 64, 128, 255}},
        {"unspecified all zero: opaque", 0x28, {}, {0, 0, 0, 0}, false, qohost::Layout::Rgb, {}},
        {"unspecified all zero kept on request", 0x28, {}, {0, 0, 0, 0}, true, qohost::Layout::Rgba, {0, 0, 0, 0}},
        {"no alpha bits: opaque", 0x20, {}, {0, 64, 128, 255}, false, qohost::Layout::Rgb, {}},
        {"attributes 1: ignore", 0x28, 1, {0, 64, 128, 255}, false, qohost::Layout::Rgb, {}},
        {"reserved attributes: unspecified", 0x28, 9, {0, 64, 128, 255}, false, qohost::Layout::Rgba, {0, 64, 128, 255}},
        // Alpha bits other than 8 are alpha all the same, unless an extension area says otherwise.
        {"4 alpha bits: unspecified", 0x24, {}, {0, 64, 128, 255}, false, qohost::Layout::Rgba, {0, 64, 128, 255}},
        {"4 alpha bits all zero: opaque", 0x24, {}, {0, 0, 0, 0}, false, qohost::Layout::Rgb, {}},
        {"4 alpha bits, attributes 0: none", 0x24, 0, {0, 64, 128, 255}, false, qohost::Layout::Rgb, {}},
    };
    for (const Case& c : cases) {
        for (bool rle : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (rle ? " rle" : ""));
            std::vector<Bytes> px;
            for (int i = 0; i < 4; ++i) px.push_back({10, 20, 30, c.alphas[static_cast<std::size_t>(i)]});
            // The mask keeps the count of alpha bits and drops 0x20, so 0x28 in the table becomes
            // 8 and the rows are stored bottom first. quad() reorders the pixels to match, so the
            // alphas still compare in picture order.
            TgaBuilder b = alphaQuad(32, c.descriptor & 0x0F, px, rle, c.attributes);  // bottom row first
            qohost::AssemblyOptions options;
            options.keepZeroAlpha = c.keepZero;
            Assembled a = assembleFile(b.build(), options);
            ASSERT_TRUE(a.ok) << describe(a.error);
            EXPECT_EQ(a.image.description.layout, c.layout);
            const unsigned ch = qohost::channelsOf(c.layout);
            for (int i = 0; i < 4; ++i) {
                // The stored pixel is blue 10, green 20, red 30, so the first byte out must be 30.
                // The step of 3 or 4 bytes comes from the expected layout, which makes this check
                // catch a row packed with the wrong number of channels too.
                EXPECT_EQ(a.image.pixels[i * ch], 30);
                if (!c.expectedAlpha.empty()) {
                    EXPECT_EQ(a.image.pixels[i * ch + 3], c.expectedAlpha[static_cast<std::size_t>(i)]);
                }
            }
        }
    }
}

// 16-bit pixels: the top bit is alpha (0 or 255) where the extension area
// says alpha, or on --alpha keep; the colours are those of the opaque image
// either way.
TEST(Assembly, TheTopBitOf16BitPixelsIsAlphaWhereTheFileSaysSo) {
    using qohost::AlphaPolicy;
    using qohost::Layout;
    struct Case {
        const char* what;
        std::uint8_t alphaBits;
        std::optional<std::uint8_t> attributes;
        std::uint8_t bits;  // the top bits of the four pixels, first in bit 0
        AlphaPolicy policy;
        bool alpha;
    };
    // Attributes 3 and 4 make the bit alpha even with no alpha bits in the descriptor, and
    // attributes 3 does so even if the bit is clear in all four pixels. Without such a type, Keep
    // is needed and at least one pixel must have the bit set. Opaque overrides attributes 3.
    const Case cases[] = {
        {"attributes 3", 0, 3, 0b0110, AlphaPolicy::Auto, true},
        {"attributes 3, all clear", 1, 3, 0b0000, AlphaPolicy::Auto, true},
        {"attributes 4: the same", 0, 4, 0b1001, AlphaPolicy::Auto, true},
        {"one alpha bit: opaque", 1, {}, 0b0110, AlphaPolicy::Auto, false},
        {"one alpha bit, attributes 2: opaque", 1, 2, 0b0110, AlphaPolicy::Auto, false},
        {"attributes 1: opaque", 1, 1, 0b0110, AlphaPolicy::Auto, false},
        {"one alpha bit, kept", 1, {}, 0b0110, AlphaPolicy::Keep, true},
        {"no alpha bits, kept", 0, {}, 0b0110, AlphaPolicy::Keep, true},
        {"no alpha bits, all clear, kept: opaque", 0, {}, 0b0000, AlphaPolicy::Keep, false},
        {"attributes 3, opaque", 1, 3, 0b0110, AlphaPolicy::Opaque, false},
    };
    // 0x7C1F: red and blue full, green none.
    for (const Case& c : cases)
        for (const bool rle : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (rle ? ", rle" : ""));
            std::vector<Bytes> px;
            // Pixels are stored low byte first, so the top bit sits in the second byte. With bits
            // 0b0110, pixels 1 and 2 end in 0xFC and pixels 0 and 3 in 0x7C.
            for (unsigned i = 0; i < 4; ++i) px.push_back({0x1F, static_cast<std::uint8_t>(0x7C | ((c.bits >> i & 1) << 7))});
            TgaBuilder b = alphaQuad(16, 0x20 | c.alphaBits, px, rle, c.attributes);
            qohost::AssemblyOptions options;
            options.alpha = c.policy;
            Assembled a = assembleFile(b.build(), options);
            ASSERT_TRUE(a.ok) << describe(a.error);
            ASSERT_EQ(a.image.description.layout, c.alpha ? Layout::Rgba : Layout::Rgb);
            Bytes expected;
            for (unsigned i = 0; i < 4; ++i) {
                // Full five-bit channels widen to 255. The colour is expected unchanged where the
                // bit is clear too, even under attributes 4, whose 32-bit pixels are divided by
                // their alpha: a clear 16-bit pixel gives 255, 0, 255, 0, not black.
                expected.insert(expected.end(), {255, 0, 255});
                if (c.alpha) expected.push_back((c.bits >> i & 1) ? 255 : 0);
            }
            EXPECT_EQ(a.image.pixels, expected);
        }
    // Kept and clear everywhere, the bit is alpha only with --keep-zero-alpha.
    TgaBuilder clear = quad(16, 0x20, {{0x1F, 0x7C}, {0x1F, 0x7C}, {0x1F, 0x7C}, {0x1F, 0x7C}});
    // Both options are needed. The table above shows Keep alone turning an all-clear image opaque,
    // so this image stays transparent only because keepZeroAlpha lifts that rule.
    qohost::AssemblyOptions keepZero;
    keepZero.alpha = AlphaPolicy::Keep;
    keepZero.keepZeroAlpha = true;
    Assembled transparent = assembleFile(clear.build(), keepZero);
    ASSERT_TRUE(transparent.ok) << describe(transparent.error);
    ASSERT_EQ(transparent.image.description.layout, Layout::Rgba);
    EXPECT_EQ(transparent.image.pixels, (Bytes{255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0}));
    // 15-bit pixels have no attribute bit: the top bit is padding, even kept.
    TgaBuilder fifteen = quad(15, 0x20, {{0x1F, 0xFC}, {0x1F, 0x7C}, {0x1F, 0xFC}, {0x1F, 0x7C}});
    // Attributes 3 would turn the top bit of a 16-bit pixel into alpha. The bit differs between
    // the pixels here (0xFC against 0x7C), so neither the type nor Keep may pick it up at 15 bits.
    fifteen.attributes(3);
    qohost::AssemblyOptions keep;
    keep.alpha = AlphaPolicy::Keep;
    for (const qohost::AssemblyOptions& options : {qohost::AssemblyOptions{}, keep}) {
        Assembled a = assembleFile(fifteen.build(), options);
        ASSERT_TRUE(a.ok) << describe(a.error);
        EXPECT_EQ(a.image.description.layout, Layout::Rgb);
    }
}

TEST(Assembly, PremultipliedAlphaIsUnpremultiplied) {
    TgaBuilder b = quad(32, 0x28, {{0, 0, 0, 0}, {64, 32, 128, 128}, {255, 255, 255, 255}, {10, 20, 30, 51}});
    b.attributes(4);
    Assembled a = assembleFile(b.build());
    ASSERT_TRUE(a.ok);
    // Each colour becomes colour * 255 / alpha, rounded. At alpha 128, blue 64 gives 127.5 and so
    // 128, green 32 gives 63.75 and so 64, and red 128 gives 255. At alpha 51 the factor is 5: 10,
    // 20, 30 become 50, 100, 150. Alpha 0 leaves zeros and 255 changes nothing.
    EXPECT_EQ(a.image.pixels, (Bytes{0, 0, 0, 0, 255, 64, 128, 128, 255, 255, 255, 255, 150, 100, 50, 51}));
}

TEST(Assembly, PaletteGreyAndForcedRgba) {
    TgaBuilder mapped;
    mapped.imageType = 1;
    mapped.pixelDepth = 8;
    mapped.colorMapType = 1;
    mapped.colorMapLength = 2;
    mapped.colorMapEntrySize = 24;
    mapped.colorMap = {1, 2, 3, 4, 5, 6};  // blue, green, red
    mapped.width = 3;
    mapped.height = 1;
    mapped.imageData = {1, 0, 1};
    // Built once here because the same bytes are assembled three ways below, before the builder is
    // changed for the file without a map.
    const Bytes file = mapped.build();
    Assembled pal = assembleFile(file);
    ASSERT_TRUE(pal.ok);
    EXPECT_EQ(pal.image.description.layout, qohost::Layout::Palette);
    EXPECT_EQ(pal.image.pixels, (Bytes{1, 0, 1}));
    // The palette is delivered red first while the map is stored blue first. Only the first 6
    // bytes are compared, which are the two entries the file has.
    EXPECT_EQ(Bytes(pal.image.description.palette.begin(), pal.image.description.palette.begin() + 6),
              (Bytes{3, 2, 1, 6, 5, 4}));
    qohost::AssemblyOptions rgb;
    rgb.expandPalette = true;
    EXPECT_EQ(assembleFile(file, rgb).image.pixels, (Bytes{6, 5, 4, 3, 2, 1, 6, 5, 4}));
    qohost::AssemblyOptions rgba;
    // Forcing RGBA also expands the palette without expandPalette being set: index 1 gives 6, 5, 4
    // and an added alpha of 255, as the 24-bit entries have none.
    rgba.forceRgba = true;
    EXPECT_EQ(assembleFile(file, rgba).image.pixels, (Bytes{6, 5, 4, 255, 3, 2, 1, 255, 6, 5, 4, 255}));

    // Colour-mapped without a map comes out grey.
    mapped.colorMapType = 0;
    // The length and the map's bytes must go together with the type, or the file would still carry
    // a map. The index bytes 1, 0, 1 are then taken as grey values as they stand.
    mapped.colorMapLength = 0;
    mapped.colorMap.clear();
    Assembled grey = assembleFile(mapped.build());
    ASSERT_TRUE(grey.ok);
    EXPECT_EQ(grey.image.description.layout, qohost::Layout::Grey);
    EXPECT_EQ(grey.image.pixels, (Bytes{1, 0, 1}));
}

// A colour map of 32-bit entries comes as RGBA rows: --alpha keep keeps
// their fourth byte as it does a 32-bit pixel's, with no alpha bits said and
// with bits other than 8; and by default, bits other than 8 say alpha as
// they do for 32-bit pixels.
TEST(Assembly, KeepHoldsTheAlphaOfA32BitColourMap) {
    for (const std::uint8_t alphaBits : {std::uint8_t{0}, std::uint8_t{4}}) {
        SCOPED_TRACE(std::to_string(alphaBits) + " alpha bits");
        TgaBuilder mapped;
        mapped.imageType = 1;
        mapped.pixelDepth = 8;
        mapped.descriptor = static_cast<std::uint8_t>(0x20 | alphaBits);
        mapped.colorMapType = 1;
        mapped.colorMapLength = 3;
        mapped.colorMapEntrySize = 32;
        // The fourth bytes 0, 128 and 255 differ, so the rule that drops an all-zero alpha does
        // not apply and a lost or shifted alpha would show.
        mapped.colorMap = {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255};
        mapped.width = 3;
        mapped.height = 1;
        mapped.imageData = {0, 1, 2};
        qohost::AssemblyOptions keep;
        keep.alpha = qohost::AlphaPolicy::Keep;
        const Assembled a = assembleFile(mapped.build(), keep);
        ASSERT_TRUE(a.ok) << describe(a.error);
        EXPECT_EQ(a.image.description.layout, qohost::Layout::Rgba);
        EXPECT_EQ(a.image.pixels, (Bytes{30, 20, 10, 0, 60, 50, 40, 128, 90, 80, 70, 255}));
        EXPECT_EQ(assembleFile(mapped.build()).image.description.layout,
                  alphaBits == 0 ? qohost::Layout::Rgb : qohost::Layout::Rgba);
    }
}

TEST(Assembly, FailuresSayWhy) {
    using qohost::Cause;
    EXPECT_EQ(assembleFile(Bytes(10, 0)).error.cause, Cause::NotTga);
    TgaBuilder b = quad(24, 0x20, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}});
    // One byte short of the 12 needed is enough for an uncompressed image to fail as cut short.
    b.imageData.pop_back();
    EXPECT_EQ(assembleFile(b.build()).error.cause, Cause::DataEnds);
    b.imageType = 10;
    b.height = 80;
    // A single packet of 128 pixels fills 64 rows of 2, while the height asks for 80. Rows are
    // counted from 0, so the row named, 64, is the first one missing and equals the number of
    // complete rows.
    b.imageData = Packets().repeat(128, {1, 2, 3}).data();
    const qohost::HostError ends = assembleFile(b.build()).error;
    EXPECT_EQ(ends.cause, Cause::DataEnds);
    EXPECT_EQ(describe(ends), "the file is cut short: image data ends at row 64 of 80");
    qohost::AssemblyOptions stamp;
    stamp.stamp = true;
    // Asking for the stamp of a file without one is a failure of its own; the main image is not
    // delivered in its place.
    EXPECT_EQ(assembleFile(quad(24, 0x20, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}).build(), stamp).error.cause,
              Cause::NoStamp);
}

TEST(Assembly, StampOfABottomFirstRunLengthFile) {
    TgaBuilder b = quad(24, 0x00, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}});
    b.imageType = 10;
    b.imageData = encodeRunLength(b.imageData, 3, Packing::Greedy);
    b.stamp(1, 2, {9, 9, 9, 1, 1, 1});  // bottom row first: the top row is 1 1 1
    qohost::AssemblyOptions stamp;
    stamp.stamp = true;
    Assembled a = assembleFile(b.build(), stamp);
    ASSERT_TRUE(a.ok) << describe(a.error);
    // The stamp's bytes were given uncompressed although the image is of type 10, and they come
    // out as pixels directly: run-length coding applies to the main image alone. The descriptor's
    // row order does apply to the stamp.
    EXPECT_EQ(a.image.pixels, (Bytes{1, 1, 1, 9, 9, 9}));
}

}  // namespace

namespace {

// Grey + alpha and colour maps with alpha deliver the file's fourth byte;
// where the alpha rules leave no alpha (no attribute bits), an RGBA image of
// them is opaque, as for 32-bit pixels.
TEST(Assembly, FourthBytesWithoutAlphaMeaningComeOutOpaque) {
    TgaBuilder greyAlpha;
    greyAlpha.imageType = 3;
    greyAlpha.pixelDepth = 16;
    greyAlpha.width = 2;
    greyAlpha.height = 2;
    greyAlpha.imageData = {10, 0, 20, 1, 30, 2, 40, 3};
    TgaBuilder mapped;
    mapped.imageType = 1;
    mapped.pixelDepth = 8;
    mapped.width = 2;
    mapped.height = 2;
    mapped.colorMapType = 1;
    mapped.colorMapLength = 2;
    mapped.colorMapEntrySize = 32;
    // The two entries have fourth bytes 0 and 7, so the indices 0, 1, 1, 0 expect alphas 0, 7, 7,
    // 0. The grey file holds its alphas 0 to 3 in the second byte of each pair.
    mapped.colorMap = {1, 2, 3, 0, 4, 5, 6, 7};
    mapped.imageData = {0, 1, 1, 0};
    for (TgaBuilder* b : {&greyAlpha, &mapped}) {
        for (std::uint8_t alphaBits : {0, 8}) {
            SCOPED_TRACE(std::to_string(b->imageType) + ", alpha bits " + std::to_string(alphaBits));
            b->descriptor = static_cast<std::uint8_t>(0x20 | alphaBits);
            qohost::AssemblyOptions rgba;
            // Forcing RGBA gives both kinds four bytes a pixel, 16 in all, so one loop can check
            // the alpha at 4 * i + 3. With 0 alpha bits the file's own bytes must be replaced by
            // 255 and not merely copied through.
            rgba.forceRgba = true;
            Assembled a = assembleFile(b->build(), rgba);
            ASSERT_TRUE(a.ok) << describe(a.error);
            ASSERT_EQ(a.image.pixels.size(), 16u);
            const Bytes expectedAlpha = b == &greyAlpha ? Bytes{0, 1, 2, 3} : Bytes{0, 7, 7, 0};
            for (std::size_t i = 0; i < 4; ++i)
                EXPECT_EQ(a.image.pixels[4 * i + 3], alphaBits == 8 ? expectedAlpha[i] : 0xFF) << i;
        }
    }
}

}  // namespace
