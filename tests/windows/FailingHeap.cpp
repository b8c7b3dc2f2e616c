/*
 * Redirects a loaded module's msvcrt allocation imports to versions that can fail on demand and
 * count live blocks. hookModuleHeap patches the module's import slots; its later calls then arrive
 * here, consult the shared heapFaults and go on to the real allocator.
 */
#include "FailingHeap.h"

HeapFaults heapFaults;

extern "C" {
__declspec(dllimport) void* __cdecl _aligned_malloc(size_t n, size_t alignment);
__declspec(dllimport) void __cdecl _aligned_free(void* p);
}

namespace {

// With calls at 0 and failFrom at 3, two allocations go through and the later ones fail. A
// failFrom of 0 turns failing off, but calls still rises because the increment comes first.
bool fails() { return ++heapFaults.calls >= heapFaults.failFrom && heapFaults.failFrom != 0; }

void* __cdecl failingMalloc(size_t n) {
    if (fails()) return nullptr;
    void* p = malloc(n);
    if (p != nullptr) ++heapFaults.live;
    return p;
}
// Freeing null releases nothing and is not counted. live balances only for blocks allocated after
// hooking.
void __cdecl countingFree(void* p) {
    if (p != nullptr) --heapFaults.live;
    free(p);
}
void* __cdecl failingAlignedMalloc(size_t n, size_t alignment) {
    if (fails()) return nullptr;
    void* p = _aligned_malloc(n, alignment);
    if (p != nullptr) ++heapFaults.live;
    return p;
}
void __cdecl countingAlignedFree(void* p) {
    if (p != nullptr) --heapFaults.live;
    _aligned_free(p);
}

struct Replacement {
    const char* name;
    void* function;
};
const Replacement replacements[] = {
    {"malloc", reinterpret_cast<void*>(failingMalloc)},
    {"free", reinterpret_cast<void*>(countingFree)},
    {"_aligned_malloc", reinterpret_cast<void*>(failingAlignedMalloc)},
    {"_aligned_free", reinterpret_cast<void*>(countingAlignedFree)},
};
// Allocation functions this host could not make fail.
const char* const unhandled[] = {"calloc", "realloc", "_aligned_realloc", "_expand", "HeapAlloc",
                                 "HeapReAlloc", "GlobalAlloc", "LocalAlloc", "VirtualAlloc", "_malloc_dbg"};

uint32_t u32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

}  // namespace

bool hookModuleHeap(HMODULE module) {
    const uint8_t* base = static_cast<const uint8_t*>(module);
    // The value at 0x3C locates the PE header. Its 4-byte signature and 20-byte file header
    // precede the optional header, whose 32-bit form has its data directories at 96; imports are
    // the second 8-byte entry.
    const uint8_t* nt = base + u32(base + 0x3C);
    const uint8_t* optional = nt + 4 + 20;
    const uint32_t importRva = u32(optional + 96 + 8);
    int hooked = 0;
    bool ok = true;
    for (const uint8_t* d = base + importRva; u32(d + 12) != 0; d += 20) {
        const char* dll = reinterpret_cast<const char*>(base + u32(d + 12));
        const uint32_t* names = reinterpret_cast<const uint32_t*>(base + (u32(d) != 0 ? u32(d) : u32(d + 16)));
        uint32_t* slots = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(base) + u32(d + 16));
        for (uint32_t i = 0; names[i] != 0; ++i) {
            // The top bit marks an import by ordinal, which has no name to compare. Other entries
            // lead to a 2-byte hint and then the name, hence the + 2.
            if ((names[i] & 0x80000000u) != 0) continue;
            const char* name = reinterpret_cast<const char*>(base + names[i] + 2);
            for (const char* u : unhandled) {
                if (strcmp(name, u) == 0) {
                    printf("FAILED: the module allocates through %s!%s, which this host cannot fail\n", dll, name);
                    ok = false;
                }
            }
            // The unhandled names above are looked for in imports from any DLL; only slots of
            // msvcrt.dll are patched.
            if (_stricmp(dll, "msvcrt.dll") != 0) continue;
            for (const Replacement& r : replacements) {
                if (strcmp(name, r.name) != 0) continue;
                DWORD old = 0;
                // Import slots may lie in read-only pages, where a plain store would fault, so the
                // old protection is lifted and then put back.
                VirtualProtect(&slots[i], 4, PAGE_READWRITE, &old);
                slots[i] = reinterpret_cast<uintptr_t>(r.function);
                VirtualProtect(&slots[i], 4, old, &old);
                ++hooked;
            }
        }
    }
    if (hooked == 0) printf("FAILED: the module imports no allocation function of msvcrt.dll\n");
    return ok && hooked > 0;
}
