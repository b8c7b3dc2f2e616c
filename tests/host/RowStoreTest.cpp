// Rows held for reordering: in memory within the budget, in a temporary file
// past it, handed back in reverse either way; the budget is given back.
#include <gtest/gtest.h>

#include "RowStore.h"
#include "support/TgaBuilder.h"

namespace {

TEST(RowStore, HandsRowsBackInReverseInMemoryOrSpilled) {
    const std::uint32_t height = 23;
    const std::size_t rowBytes = 3000;
    const Bytes content = patternBytes(height * rowBytes, 4);
    struct Budget {
        std::uint64_t bytes;
        bool spills;
    };
    // Whole image; a block of five rows; one row only (the budget cannot hold even that).
    for (const Budget b : {Budget{height * rowBytes, false}, Budget{5 * rowBytes + 1, true}, Budget{10, true}}) {
        SCOPED_TRACE(b.bytes);
        qohost::MemoryBudget budget(b.bytes);
        {
            qohost::RowStore store;
            ASSERT_FALSE(store.reserve(height, rowBytes, budget));
            EXPECT_EQ(store.spilled(), b.spills);
            for (std::uint32_t r = 0; r < height; ++r) {
                std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(r * rowBytes), rowBytes, store.slot(r));
                ASSERT_FALSE(store.put(r));
            }
            for (std::uint32_t k = 0; k < height; ++k) {
                qohost::HostError error;
                const std::uint8_t* row = store.back(k, error);
                ASSERT_NE(row, nullptr) << describe(error);
                const std::size_t r = height - 1 - k;
                ASSERT_TRUE(std::equal(row, row + rowBytes, content.begin() + static_cast<std::ptrdiff_t>(r * rowBytes))) << k;
            }
            // Held while the store lives: all of it, or a block; a single row
            // is allowed beyond the budget.
            if (b.bytes >= rowBytes) {
                EXPECT_FALSE(budget.take(b.bytes));
            }
        }
        EXPECT_TRUE(budget.take(b.bytes));
    }
}

}  // namespace
