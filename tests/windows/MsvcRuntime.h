// The little of Windows and its C runtime that the MSVC-ABI host test uses,
// declared by hand: it is built freestanding, without the Windows SDK.
#pragma once

// These must have the sizes of 32-bit Windows, since the system reads and writes them directly;
// unsigned long is 32 bits under this ABI.
typedef unsigned long DWORD;
typedef unsigned short WORD;
typedef unsigned char BYTE;
typedef void* HMODULE;
typedef void* HANDLE;
typedef int BOOL;
// Must be the type the compiler uses for sizeof on this target, or the operator new replacements
// would not be accepted.
typedef unsigned int size_t;

// HeapWalk fills the whole structure, 28 bytes here. rest holds the place of a union this test
// does not read, and dropping it would let the call write past the entry.
struct PROCESS_HEAP_ENTRY {
    void* lpData;
    DWORD cbData;
    BYTE cbOverhead;
    BYTE iRegionIndex;
    WORD wFlags;
    DWORD rest[4];
};
// Set in wFlags for an allocated block; other entries describe free space or the heap's own
// regions.
constexpr WORD PROCESS_HEAP_ENTRY_BUSY = 0x0004;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD INFINITE = 0xFFFFFFFF;

extern "C" {
// System functions are __stdcall and pop their own arguments, so each parameter list must match
// exactly, or the stack pointer is off after the call.
__declspec(dllimport) HMODULE __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(HMODULE module, const char* name);
__declspec(dllimport) BOOL __stdcall FreeLibrary(HMODULE module);
__declspec(dllimport) DWORD __stdcall GetLastError();
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) HANDLE __stdcall CreateThread(void* attributes, size_t stack, DWORD(__stdcall* start)(void*),
                                                    void* argument, DWORD flags, DWORD* id);
__declspec(dllimport) DWORD __stdcall WaitForSingleObject(HANDLE handle, DWORD milliseconds);
__declspec(dllimport) BOOL __stdcall CloseHandle(HANDLE handle);
__declspec(dllimport) DWORD __stdcall TlsAlloc();
__declspec(dllimport) BOOL __stdcall VirtualProtect(void* address, size_t size, DWORD protection, DWORD* old);
__declspec(dllimport) DWORD __stdcall GetProcessHeaps(DWORD count, HANDLE* heaps);
__declspec(dllimport) BOOL __stdcall HeapWalk(HANDLE heap, PROCESS_HEAP_ENTRY* entry);
__declspec(dllimport) BOOL __stdcall HeapLock(HANDLE heap);
__declspec(dllimport) BOOL __stdcall HeapUnlock(HANDLE heap);

// The C runtime functions are __cdecl: the caller removes the arguments, which is what allows
// printf a variable number.
__declspec(dllimport) int __cdecl printf(const char* format, ...);
__declspec(dllimport) int __cdecl strcmp(const char* a, const char* b);
__declspec(dllimport) int __cdecl _stricmp(const char* a, const char* b);
__declspec(dllimport) int __cdecl memcmp(const void* a, const void* b, size_t n);
__declspec(dllimport) void* __cdecl memcpy(void* to, const void* from, size_t n);
__declspec(dllimport) void* __cdecl memset(void* to, int value, size_t n);
__declspec(dllimport) void* __cdecl malloc(size_t n);
__declspec(dllimport) void __cdecl free(void* p);
// The FILE pointer is declared as void* because callers merely hand it back to the functions
// below.
__declspec(dllimport) void* __cdecl fopen(const char* path, const char* mode);
__declspec(dllimport) size_t __cdecl fread(void* to, size_t size, size_t count, void* file);
__declspec(dllimport) int __cdecl fclose(void* file);
__declspec(dllimport) int __cdecl fseek(void* file, long offset, int origin);
__declspec(dllimport) long __cdecl ftell(void* file);
__declspec(dllimport) int __cdecl fflush(void* file);
}
