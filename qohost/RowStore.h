// Rows delivered bottom row first, held until the last has come and then
// handed out top row first. They are held in memory, in one block sized from
// the header, when the memory budget allows; otherwise they go to an unlinked
// temporary file and are read back in reverse, a block of rows at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "HostError.h"
#include "MemoryBudget.h"
#include "SpillFile.h"

namespace qohost {

struct MappedBytes {
    std::size_t bytes = 0;
    void operator()(std::uint8_t* p) const;
};

class RowStore {
public:
    RowStore() = default;
    ~RowStore();
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    // Makes room for height rows of rowBytes each.
    HostError reserve(std::uint32_t height, std::size_t rowBytes, MemoryBudget& budget);
    // Where delivered row r (0 = the first delivered) is to be written; rows
    // are put in delivery order, each completed by put().
    std::uint8_t* slot(std::uint32_t r);
    HostError put(std::uint32_t r);
    // Once every row is in: the k-th row back (0 = the last delivered), for
    // k = 0, 1, ... in order. Null with the cause in error on failure.
    const std::uint8_t* back(std::uint32_t k, HostError& error);

    bool spilled() const { return spill_ != nullptr; }

private:
    HostError flushBlock();

    std::uint32_t height_ = 0;
    std::size_t rowBytes_ = 0;
    // Mapped memory, so that its pages can be made ahead of the rows.
    std::unique_ptr<std::uint8_t, MappedBytes> rows_;
    BudgetShare share_;
    // Spilling: a block of blockRows_ rows in memory, starting at row blockStart_.
    std::unique_ptr<SpillFile> spill_;
    std::uint32_t blockRows_ = 0;
    std::uint32_t blockStart_ = 0;
    std::uint32_t blockFill_ = 0;
    std::size_t populated_ = 0;  // bytes of the whole block made ready

};

}  // namespace qohost
