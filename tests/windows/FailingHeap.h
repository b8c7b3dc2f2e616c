// Makes the module's own allocations fail on demand: its imports of the C
// runtime's allocation functions are pointed at counting versions that fail
// every call from a chosen one on, and that track what is still allocated.
#pragma once

#include <stdint.h>

#include "MsvcRuntime.h"

struct HeapFaults {
    uint32_t calls = 0;     // allocation calls since the last reset
    uint32_t failFrom = 0;  // 0: none fails; n: the n-th and every later call fails
    int32_t live = 0;       // blocks handed out and not yet freed
};
extern HeapFaults heapFaults;

// Redirects the module's imports; false (with a message) if it imports an
// allocation function that cannot be redirected, or none at all.
bool hookModuleHeap(HMODULE module);
