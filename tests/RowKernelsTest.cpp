// The processor-specific conversions give exactly the portable loops' bytes,
// for every length, and touch nothing outside their rows.
#include <gtest/gtest.h>

#include "reader/RowKernels.h"
#include "support/TgaBuilder.h"

namespace {

TEST(RowKernels, MatchThePortableLoopsAtEveryLength) {
    const rows::Kernels chosen = rows::selectKernels();
    const rows::Kernels portable;
    struct Kind {
        unsigned bpp;
        rows::ConvertFn fast, plain;
    };
    const Kind kinds[] = {{2, chosen.convert16, portable.convert16},
                          {3, chosen.convert24, portable.convert24},
                          {4, chosen.convert32, portable.convert32}};
    for (const Kind& k : kinds) {
        for (std::uint32_t n = 0; n < 80; ++n) {
            SCOPED_TRACE(std::to_string(k.bpp) + " bytes, " + std::to_string(n) + " pixels");
            // Exactly n pixels, so a sanitizer sees any read past the row.
            const Bytes in = patternBytes(std::size_t{n} * k.bpp, n + k.bpp);
            Bytes fast(std::size_t{n} * 4 + 16, 0xEE), plain(std::size_t{n} * 4 + 16, 0xEE);
            k.fast(in.data(), fast.data(), n);
            k.plain(in.data(), plain.data(), n);
            EXPECT_EQ(fast, plain);
            EXPECT_EQ(Bytes(fast.end() - 16, fast.end()), Bytes(16, 0xEE));
        }
    }
}

}  // namespace
