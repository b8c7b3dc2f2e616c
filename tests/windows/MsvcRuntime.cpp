// What the compiler expects of a C++ runtime, over msvcrt.
#include "MsvcRuntime.h"

void* operator new(size_t n) { return malloc(n ? n : 1); }
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void* operator new[](size_t n) { return malloc(n ? n : 1); }
void operator delete[](void* p) noexcept { free(p); }

extern "C" int __cdecl _purecall() { __builtin_trap(); }
extern "C" int _fltused = 0;
