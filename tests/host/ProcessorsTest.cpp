// The processors counted are those the thread may run on, not the machine's.
#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

#include "Processors.h"

namespace {

TEST(Processors, CountsOnlyThoseTheThreadMayRunOn) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> allowed;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) allowed.push_back(c);
    EXPECT_EQ(qohost::usableProcessors(), allowed.size());
    // As taskset would leave it: one processor, then two where there are two.
    for (std::size_t n = 1; n <= 2 && n <= allowed.size(); ++n) {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (std::size_t i = 0; i < n; ++i) CPU_SET(allowed[i], &some);
        ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(qohost::usableProcessors(), n);
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
