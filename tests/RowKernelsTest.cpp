// The processor-specific conversions give exactly the portable loops' bytes,
// for every length, and touch nothing outside their rows.
#include <gtest/gtest.h>

#include "reader/RowKernels.h"
#include "support/TgaBuilder.h"

using namespace qotgard;

namespace {

TEST(RowKernels, EveryFormMatchesThePortableLoopAtEveryLength) {
    struct Kind {
        unsigned bpp;
        Conversion conversion;
    };
    const Kind kinds[] = {{2, Conversion::Rgb555}, {2, Conversion::Argb1555}, {3, Conversion::Bgr24}, {4, Conversion::Bgra32},
                          {2, Conversion::GreyAlpha}};
    for (const Kind& k : kinds) {
        KernelForm forms[8];
        const std::uint32_t count = kernelForms(k.conversion, forms, 8);
        ASSERT_GE(count, 1u);
        ASSERT_STREQ(forms[count - 1].name, "portable");
        EXPECT_EQ(chooseKernel(k.conversion), forms[0].convert);
        const ConvertFn plainFn = portableKernel(k.conversion);
        for (std::uint32_t f = 0; f + 1 < count; ++f) {
            for (std::uint32_t n = 0; n < 80; ++n) {
                // Destinations at every offset from a 64-byte boundary, 4-byte aligned or not.
                for (std::size_t offset = 0; offset < 65; ++offset) {
                    SCOPED_TRACE(std::string(forms[f].name) + ", " + std::to_string(k.bpp) + " bytes, " + std::to_string(n) +
                                 " pixels, offset " + std::to_string(offset));
                    // Exactly n pixels, so a sanitizer sees any read past the row.
                    const Bytes in = patternBytes(std::size_t{n} * k.bpp, n + k.bpp);
                    std::vector<std::uint8_t> fastStore(std::size_t{n} * 4 + 160, 0xEE), plain(std::size_t{n} * 4 + 16, 0xEE);
                    const auto base = reinterpret_cast<std::uintptr_t>(fastStore.data());
                    std::uint8_t* fast = fastStore.data() + (64 - base % 64) % 64 + offset;
                    forms[f].convert(in.data(), fast, n, nullptr);
                    plainFn(in.data(), plain.data(), n, nullptr);
                    ASSERT_EQ(Bytes(fast, fast + plain.size()), plain);
                    ASSERT_EQ(Bytes(fastStore.data(), fast), Bytes(static_cast<std::size_t>(fast - fastStore.data()), 0xEE));
                }
            }
        }
    }
}

}  // namespace
