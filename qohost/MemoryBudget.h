// Memory the host may set aside for one run, shared by its workers: rows held
// for reordering and inputs read whole from pipes draw from it.
#pragma once

#include <atomic>
#include <cstdint>

namespace qohost {

class MemoryBudget {
public:
    static constexpr std::uint64_t kDefault = std::uint64_t{256} << 20;

    explicit MemoryBudget(std::uint64_t bytes = kDefault) : left_(bytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // True when bytes were taken from what is left.
    bool take(std::uint64_t bytes) {
        std::uint64_t left = left_.load(std::memory_order_relaxed);
        do {
            if (bytes > left) return false;
        } while (!left_.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
        return true;
    }
    void giveBack(std::uint64_t bytes) { left_.fetch_add(bytes, std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> left_;
};

// Bytes taken from a budget, given back when it goes.
class BudgetShare {
public:
    BudgetShare() = default;
    ~BudgetShare() { release(); }
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;

    bool take(MemoryBudget& budget, std::uint64_t bytes) {
        if (!budget.take(bytes)) return false;
        release();
        budget_ = &budget;
        bytes_ = bytes;
        return true;
    }
    // Adds to what is held from the same budget.
    bool grow(MemoryBudget& budget, std::uint64_t bytes) {
        if (budget_ != nullptr && budget_ != &budget) return false;
        if (!budget.take(bytes)) return false;
        budget_ = &budget;
        bytes_ += bytes;
        return true;
    }
    void release() {
        if (budget_ != nullptr) budget_->giveBack(bytes_);
        budget_ = nullptr;
        bytes_ = 0;
    }

private:
    MemoryBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
};

}  // namespace qohost
