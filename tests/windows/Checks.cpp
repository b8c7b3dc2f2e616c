/*
 * Counts passed and failed checks and intact and broken calls for the host test, using atomic
 * increments so that threads can report at the same time.
 */
#include "Checks.h"

namespace {
int passed = 0, failed = 0, calls = 0, brokenCalls = 0;
}

void check(bool ok, const char* what, const char* file) {
    if (ok) {
        __atomic_fetch_add(&passed, 1, __ATOMIC_RELAXED);
    } else {
        __atomic_fetch_add(&failed, 1, __ATOMIC_RELAXED);
        printf("FAILED: %s: %s\n", file, what);
    }
}

void countCall(bool intact) {
    __atomic_fetch_add(&calls, 1, __ATOMIC_RELAXED);
    if (!intact) __atomic_fetch_add(&brokenCalls, 1, __ATOMIC_RELAXED);
}

int failures() { return __atomic_load_n(&failed, __ATOMIC_RELAXED) + __atomic_load_n(&brokenCalls, __ATOMIC_RELAXED); }

// Reads the counters plainly, so other threads should be done. Five passed checks and 10 calls
// with 1 broken print 14 passed.
void printTotals() {
    printf("%d calls with registers and stack checked, %d broke them\n", calls, brokenCalls);
    printf("%d passed, %d failed\n", passed + calls - brokenCalls, failed + brokenCalls);
}
