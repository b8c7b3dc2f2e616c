// Uncompressed grey of 1 bit per pixel, as Pillow writes its bilevel images:
// eight pixels a byte, the first in the top bit, rows padded to whole bytes.
// Read as grey levels 0 and 0xFF in both row orders and in the postage
// stamp; the kinds of 1-bit image nothing writes stay refused.
#include <gtest/gtest.h>

#include "support/Harness.h"
#include "support/TgaBuilder.h"

namespace {

std::uint32_t packedRowBytes(std::uint32_t width) { return (width + 7) / 8; }

// What a stored row of packed bits should deliver.
Bytes expectedRow(const std::uint8_t* stored, std::uint32_t width) {
    Bytes out(width);
    for (std::uint32_t x = 0; x < width; ++x) out[x] = (stored[x / 8] & (0x80 >> (x % 8))) != 0 ? 0xFF : 0;
    return out;
}

TgaBuilder bilevel(std::uint16_t width, std::uint16_t height, bool topFirst, const Bytes& data) {
    TgaBuilder b;
    b.imageType = 3;
    b.pixelDepth = 1;
    b.descriptor = topFirst ? 0x20 : 0x00;
    b.width = width;
    b.height = height;
    b.imageData = data;
    return b;
}

TEST(Bilevel, PackedBitsAreReadAsBlackAndWhite) {
    for (const bool topFirst : {true, false})
        for (const std::uint16_t width : {1, 7, 8, 9, 13, 300}) {
            SCOPED_TRACE(std::string(topFirst ? "top first" : "bottom first") + ", width " + std::to_string(width));
            const std::uint16_t height = 5;
            const std::uint32_t rowBytes = packedRowBytes(width);
            // Every padding bit set: none of them may show.
            Bytes data = patternBytes(std::size_t{rowBytes} * height, width);
            if (width % 8 != 0)
                for (std::uint32_t r = 0; r < height; ++r) data[(r + 1) * rowBytes - 1] |= static_cast<std::uint8_t>(0xFF >> (width % 8));
            TgaBuilder b = bilevel(width, height, topFirst, data);
            b.stamp(3, 2, Bytes{0xA0, 0x40});
            Harness h(b.build());
            ASSERT_TRUE(h.identifyCreateOpen());
            QoOutWord v = 0;
            ASSERT_EQ(h.tag(SamplesPerPixel, &v), 1);
            EXPECT_EQ(v, 1u);
            ASSERT_EQ(h.tag(PhotometricInterpretation, &v), 1);
            EXPECT_EQ(v, 1u);
            ASSERT_EQ(h.tag(BitsPerSample, &v), 1);
            EXPECT_EQ(v, 8u);
            EXPECT_EQ(h.st().outputStride, (width + 3) / 4 * 4);
            for (std::uint32_t r = 0; r < height; ++r) {
                const std::uint32_t stored = topFirst ? r : height - 1 - r;
                EXPECT_EQ(h.readRow(static_cast<std::int32_t>(r)), expectedRow(&data[stored * rowBytes], width)) << "row " << r;
            }
            // The stamp's rows are packed the same way, in the image's row order.
            ASSERT_EQ(h.selectWidth(0), 1);
            const std::uint8_t stampStored[2] = {0xA0, 0x40};
            EXPECT_EQ(h.readRow(0), expectedRow(&stampStored[topFirst ? 0 : 1], 3));
            EXPECT_EQ(h.readRow(1), expectedRow(&stampStored[topFirst ? 1 : 0], 3));
        }
}

TEST(Bilevel, ShortDataAndOtherOneBitKindsAreRefused) {
    // One byte short of the rows: the uncompressed length check holds for packed rows too.
    Harness cut(bilevel(13, 4, true, Bytes(2 * 4 - 1, 0x55)).build());
    ASSERT_TRUE(cut.identify());
    ASSERT_TRUE(cut.create());
    EXPECT_FALSE(cut.open());
    Harness whole(bilevel(13, 4, true, Bytes(2 * 4, 0x55)).build());
    EXPECT_TRUE(whole.identifyCreateOpen());
    // No writer makes run-length, colour-mapped or true-colour images of 1 bit.
    for (const std::uint8_t type : {1, 2, 9, 10, 11}) {
        SCOPED_TRACE(unsigned{type});
        TgaBuilder b = bilevel(13, 4, true, Bytes(8, 0x55));
        b.imageType = type;
        if (type == 1 || type == 9) {
            b.colorMapType = 1;
            b.colorMapLength = 2;
            b.colorMapEntrySize = 24;
            b.colorMap = Bytes(6, 9);
        }
        Harness h(b.build());
        EXPECT_FALSE(h.identify());
    }
}

}  // namespace
