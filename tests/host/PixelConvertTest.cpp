// The host's row conversions that have processor-specific loops.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "PixelConvert.h"

namespace {

// Checks the RGBA to RGB row conversion against a plain loop over the pixels, on seeded random
// bytes. Widths 1 to 100 and 4096 cover short rows, the leftover pixels after a wide step, and one
// long row.
TEST(PixelConvert, RgbaToRgbDropsAlphaAtEveryWidthAndWritesNothingPastTheRow) {
    std::mt19937 rng(3);
    std::vector<std::uint32_t> widths;
    for (std::uint32_t w = 1; w <= 100; ++w) widths.push_back(w);
    widths.push_back(4096);
    for (std::uint32_t w : widths) {
        std::vector<std::uint8_t> in(std::size_t{w} * 4), expected(std::size_t{w} * 3);
        for (auto& b : in) b = static_cast<std::uint8_t>(rng());
        for (std::size_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) expected[3 * x + c] = in[4 * x + c];
        // The 32 bytes past the row start as 0xA5 and must end so: width 5 may write bytes 0 to 14
        // and not 15 to 46.
        std::vector<std::uint8_t> out(std::size_t{w} * 3 + 32, 0xA5);
        qohost::RowConverter convert;
        convert.input = qohost::InputKind::Rgba;
        convert.output = qohost::Layout::Rgb;
        convert.width = w;
        convert.run(in.data(), out.data());
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + std::ptrdiff_t{w} * 3), expected) << w;
        for (std::size_t i = std::size_t{w} * 3; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << w << " byte " << i;
    }
}

}  // namespace
