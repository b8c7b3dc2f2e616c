// Calls into the module through a trampoline that loads known values into
// the callee-saved registers (EBX, ESI, EDI, EBP), makes the call, and
// records the registers and the stack pointer as they came back. A callee
// that breaks the calling convention (wrong argument count popped, a
// register not restored) is caught at the call that did it.
#pragma once

#include <stdint.h>

#include "MsvcRuntime.h"

struct CallFrame {
    const void* function;
    void* self;  // goes in ECX (thiscall); ignored by __cdecl functions
    uint32_t argumentCount;
    uint32_t arguments[4];
    uint32_t saved[5];  // EBX ESI EDI EBP ESP of the caller
    uint32_t after[5];  // the same registers after the call
    uint32_t low, high;  // EAX, EDX
};

extern "C" void __cdecl guardedCall(CallFrame* frame);
// Where the current thread's frame pointer lives in its TEB while the call
// runs (every register is in use then): the TLS slot's offset from FS.
extern "C" uint32_t guardSlotOffset;
void setUpGuard();

// What a frame must look like afterwards; false (and a message) if not.
bool frameIntact(const CallFrame& frame, uint32_t bytesLeftOnStack, const char* what);

inline uint32_t word(int32_t v) { return static_cast<uint32_t>(v); }
inline uint32_t word(uint32_t v) { return v; }
template <class T>
uint32_t word(T* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

template <class T>
struct IsPointer {
    static constexpr bool value = false;
};
template <class T>
struct IsPointer<T*> {
    static constexpr bool value = true;
};

template <class R>
R resultOf(const CallFrame& f) {
    if constexpr (__is_same(R, void)) {
        return;
    } else if constexpr (__is_same(R, uint64_t)) {
        return (static_cast<uint64_t>(f.high) << 32) | f.low;
    } else if constexpr (IsPointer<R>::value) {
        return reinterpret_cast<R>(static_cast<uintptr_t>(f.low));
    } else {
        return static_cast<R>(f.low);
    }
}

template <class... A>
void fill(CallFrame& f, A... args) {
    const uint32_t words[] = {0, word(args)...};
    f.argumentCount = sizeof...(A);
    for (uint32_t i = 0; i < f.argumentCount; ++i) f.arguments[i] = words[i + 1];
}

// A virtual operation, called through the compiler's own vcall thunk for it,
// so that the slot is the one this declaration gives.
template <class C, class R, class... P, class... A>
R guarded(const char* what, C* self, R (C::*operation)(P...), A... args) {
    static_assert(sizeof(operation) == sizeof(void*), "single-inheritance member pointers only");
    static_assert(sizeof...(P) == sizeof...(A) && sizeof...(A) <= 4);
    CallFrame f = {};
    __builtin_memcpy(&f.function, &operation, sizeof f.function);
    f.self = self;
    fill(f, static_cast<P>(args)...);
    guardedCall(&f);
    frameIntact(f, 0, what);
    return resultOf<R>(f);
}

// An exported __cdecl function: the caller removes the arguments.
template <class R, class... P, class... A>
R guardedExport(const char* what, R(__cdecl* function)(P...), A... args) {
    CallFrame f = {};
    f.function = reinterpret_cast<const void*>(function);
    fill(f, static_cast<P>(args)...);
    guardedCall(&f);
    frameIntact(f, 4 * sizeof...(A), what);
    return resultOf<R>(f);
}

// "delete object": slot 0, the scalar deleting destructor, with flags 1.
template <class C>
void guardedDelete(const char* what, C* object) {
    CallFrame f = {};
    f.function = (*reinterpret_cast<const void* const* const*>(object))[0];
    f.self = object;
    fill(f, 1u);
    guardedCall(&f);
    frameIntact(f, 0, what);
}
