// The module's allocation operators on Windows, straight over the C runtime's
// heap. The C++ runtime's non-throwing forms call the throwing ones and catch
// bad_alloc, which drags in its exception machinery: an emergency buffer
// allocated at load and never freed, and an abort when memory keeps running
// out. These return null and touch nothing else. The module allocates only
// through the non-throwing forms; the deletes match them.
#if defined(_WIN32)
#include <malloc.h>

#include <cstdlib>
#include <new>

void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n != 0 ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n != 0 ? n : 1); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return _aligned_malloc(n != 0 ? n : 1, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { _aligned_free(p); }
#endif
