// The processor-specific conversions give exactly the portable loops' bytes,
// for every length, and touch nothing outside their rows.
#include <gtest/gtest.h>

#include "reader/RowKernels.h"
#include "support/TgaBuilder.h"

using namespace qotgard;

namespace {

TEST(RowKernels, MatchThePortableLoopsAtEveryLength) {
    struct Kind {
        unsigned bpp;
        ConvertFn fast, plain;
    };
    const Kind kinds[] = {{2, chooseKernel(Conversion::Rgb555), portableKernel(Conversion::Rgb555)},
                          {3, chooseKernel(Conversion::Bgr24), portableKernel(Conversion::Bgr24)},
                          {4, chooseKernel(Conversion::Bgra32), portableKernel(Conversion::Bgra32)},
                          {2, chooseKernel(Conversion::GreyAlpha), portableKernel(Conversion::GreyAlpha)}};
    for (const Kind& k : kinds) {
        for (std::uint32_t n = 0; n < 80; ++n) {
            // Destinations at every offset from a 32-byte boundary, 4-byte aligned or not.
            for (std::size_t offset = 0; offset < 33; ++offset) {
                SCOPED_TRACE(std::to_string(k.bpp) + " bytes, " + std::to_string(n) + " pixels, offset " +
                             std::to_string(offset));
                // Exactly n pixels, so a sanitizer sees any read past the row.
                const Bytes in = patternBytes(std::size_t{n} * k.bpp, n + k.bpp);
                std::vector<std::uint8_t> fastStore(std::size_t{n} * 4 + 96, 0xEE), plain(std::size_t{n} * 4 + 16, 0xEE);
                const auto base = reinterpret_cast<std::uintptr_t>(fastStore.data());
                std::uint8_t* fast = fastStore.data() + (32 - base % 32) % 32 + offset;
                k.fast(in.data(), fast, n, nullptr);
                k.plain(in.data(), plain.data(), n, nullptr);
                ASSERT_EQ(Bytes(fast, fast + plain.size()), plain);
            }
        }
    }
}

}  // namespace
