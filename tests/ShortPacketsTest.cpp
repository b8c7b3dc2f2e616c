// Short packets are decoded in fixed-size moves that write past the packet;
// a row that fails soon after them must still show only what it decoded.
#include <gtest/gtest.h>

#include "support/Harness.h"
#include "support/ReferenceDecoder.h"

namespace {

TEST(ShortPackets, ARowThatFailsShowsOnlyWhatItDecoded) {
    struct Kind {
        std::uint8_t depth;
        bool partialRawPacket;  // pixel runs write the values that are there
        std::uint8_t unreached;  // what the pixels after the failure hold
    };
    const Kind kinds[] = {{8, false, 0xEE}, {16, true, 0xFF}, {24, false, 0xFF}, {32, true, 0xEE}};
    constexpr std::uint16_t width = 300;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(int(k.depth));
        const std::uint32_t in = k.depth / 8;
        // Repeats of 1 to 4 and raw packets of 1 to 5 pixels, 200 pixels in all,
        // then a raw packet of the last 100 pixels.
        Bytes data;
        const Bytes values = patternBytes(std::size_t{width} * in, k.depth);
        std::uint32_t x = 0;
        for (std::uint32_t i = 0; x < 200; ++i) {
            const std::uint32_t count = std::min<std::uint32_t>(i % 2 == 0 ? 1 + i % 4 : 1 + i % 5, 200 - x);
            const bool repeat = i % 2 == 0;
            data.push_back(static_cast<std::uint8_t>((repeat ? 0x80 : 0) | (count - 1)));
            const std::uint32_t stored = repeat ? 1 : count;
            data.insert(data.end(), values.begin() + x * in, values.begin() + (x + stored) * in);
            x += count;
        }
        data.push_back(99);
        data.insert(data.end(), values.begin() + 200 * in, values.end());
        const ReferenceImage whole = referenceDecode(runLengthFile(k.depth, width, 1, data));
        ASSERT_EQ(whole.completeRows, 1u);

        // Only 10 of the last packet's values in the file.
        data.resize(data.size() - 90 * in);
        Harness h = openRunLength(k.depth, width, 1, data);
        const std::size_t out = h.outputBytesPerPixel();
        Bytes row(width * out, 0xEE);
        EXPECT_EQ(h.imageReader->readScanline(0, row.data()), 0);
        const std::size_t decoded = (k.partialRawPacket ? 210 : 200) * out;
        ASSERT_EQ(whole.rows[0].size(), row.size());
        const auto split = static_cast<std::ptrdiff_t>(decoded);
        EXPECT_EQ(Bytes(row.begin(), row.begin() + split), Bytes(whole.rows[0].begin(), whole.rows[0].begin() + split));
        EXPECT_EQ(Bytes(row.begin() + split, row.end()), Bytes(row.size() - decoded, k.unreached));
    }
}

}  // namespace
