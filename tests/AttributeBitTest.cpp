// 16-bit pixels with their top (attribute) bit as alpha, at the host's
// request: the same colours as without it, alpha 0 or 0xFF from the bit, in
// every row order and packing; back to opaque when the host asks again, and
// no other kind takes the request.
#include <gtest/gtest.h>

#include "support/Harness.h"
#include "support/TgaBuilder.h"

namespace {

// The stored word's top bit as a function of its colour, so that what the
// bit should give can be read off the opaque rows.
bool topBitOf(std::uint32_t colour15) { return ((colour15 * 2654435761u) >> 13) & 1; }

Bytes pixels16(std::size_t count, std::uint32_t seed) {
    const Bytes noise = patternBytes(2 * count, seed);
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        // Runs of one colour now and then, for the repeat packets.
        const std::size_t from = (i % 7 < 3 && i > 0) ? i - 1 : i;
        const std::uint32_t colour = (noise[2 * from] | noise[2 * from + 1] << 8) & 0x7FFF;
        const std::uint32_t word = colour | (topBitOf(colour) ? 0x8000u : 0);
        out.push_back(static_cast<std::uint8_t>(word));
        out.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    return out;
}

std::vector<Bytes> rows(Harness& h, std::uint32_t count) {
    std::vector<Bytes> out;
    for (std::uint32_t r = 0; r < count; ++r) out.push_back(h.readRow(static_cast<std::int32_t>(r)));
    return out;
}

std::int32_t proposeBit(Harness& h, std::uint32_t on) { return h.imageReader->proposeTag(AttributeBitAlpha, &on); }

TEST(AttributeBit, TakenAsAlphaOnlyWhenAsked) {
    for (const bool runLength : {false, true})
        for (const bool topFirst : {true, false})
            for (const std::uint16_t width : {std::uint16_t{5}, std::uint16_t{300}}) {
                SCOPED_TRACE(std::string(runLength ? "run-length" : "raw") + (topFirst ? ", top first" : ", bottom first") +
                             ", width " + std::to_string(width));
                const std::uint16_t height = 7;
                const Bytes stored = pixels16(std::size_t{width} * height, width + height);
                TgaBuilder b;
                b.imageType = runLength ? 10 : 2;
                b.pixelDepth = 16;
                b.descriptor = topFirst ? 0x21 : 0x01;
                b.width = width;
                b.height = height;
                b.imageData = runLength ? encodeRunLength(stored, 2, Packing::Greedy) : stored;
                Harness h(b.build());
                ASSERT_TRUE(h.identifyCreateOpen());
                const std::vector<Bytes> opaque = rows(h, height);
                ASSERT_EQ(proposeBit(h, 1), 1);
                EXPECT_EQ(h.st().outputStride, width * 4);
                const std::vector<Bytes> withAlpha = rows(h, height);
                std::size_t transparent = 0;
                for (std::uint32_t r = 0; r < height; ++r)
                    for (std::uint32_t x = 0; x < width; ++x) {
                        const std::uint8_t* o = &opaque[r][4 * x];
                        const std::uint8_t* a = &withAlpha[r][4 * x];
                        ASSERT_EQ(o[3], 0xFF);
                        ASSERT_TRUE(std::equal(o, o + 3, a)) << "row " << r << ", pixel " << x;
                        const std::uint32_t colour = (o[0] >> 3) << 10 | (o[1] >> 3) << 5 | (o[2] >> 3);
                        ASSERT_EQ(a[3], topBitOf(colour) ? 0xFF : 0) << "row " << r << ", pixel " << x;
                        transparent += a[3] == 0;
                    }
                EXPECT_GT(transparent, 0u);
                EXPECT_LT(transparent, std::size_t{width} * height);
                // Asked again for none, the rows are opaque as they opened.
                ASSERT_EQ(proposeBit(h, 0), 1);
                EXPECT_EQ(rows(h, height), opaque);
            }
}

TEST(AttributeBit, OtherKindsRefuseIt) {
    struct Case {
        std::uint8_t imageType, depth, descriptor;
    };
    for (const Case c : {Case{2, 24, 0x20}, Case{2, 32, 0x28}, Case{3, 8, 0x20}, Case{3, 16, 0x28}}) {
        SCOPED_TRACE(std::to_string(c.imageType) + ", " + std::to_string(c.depth) + " bits");
        TgaBuilder b;
        b.imageType = c.imageType;
        b.pixelDepth = c.depth;
        b.descriptor = c.descriptor;
        b.width = 3;
        b.height = 2;
        b.imageData = patternBytes(std::size_t{6} * c.depth / 8, c.depth);
        Harness h(b.build());
        ASSERT_TRUE(h.identifyCreateOpen());
        const std::vector<Bytes> before = rows(h, 2);
        EXPECT_EQ(proposeBit(h, 1), 0);
        EXPECT_EQ(rows(h, 2), before);
    }
}

}  // namespace
