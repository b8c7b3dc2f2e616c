// The little of Windows and its C runtime that the MSVC-ABI host test uses,
// declared by hand: it is built freestanding, without the Windows SDK.
#pragma once

typedef unsigned long DWORD;
typedef void* HMODULE;
typedef int BOOL;
typedef unsigned int size_t;

extern "C" {
__declspec(dllimport) HMODULE __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(HMODULE module, const char* name);
__declspec(dllimport) BOOL __stdcall FreeLibrary(HMODULE module);
__declspec(dllimport) DWORD __stdcall GetLastError();
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned code);

__declspec(dllimport) int __cdecl printf(const char* format, ...);
__declspec(dllimport) int __cdecl strcmp(const char* a, const char* b);
__declspec(dllimport) int __cdecl memcmp(const void* a, const void* b, size_t n);
__declspec(dllimport) void* __cdecl memcpy(void* to, const void* from, size_t n);
__declspec(dllimport) void* __cdecl memset(void* to, int value, size_t n);
__declspec(dllimport) void* __cdecl malloc(size_t n);
__declspec(dllimport) void __cdecl free(void* p);
__declspec(dllimport) void* __cdecl fopen(const char* path, const char* mode);
__declspec(dllimport) size_t __cdecl fread(void* to, size_t size, size_t count, void* file);
__declspec(dllimport) int __cdecl fclose(void* file);
__declspec(dllimport) int __cdecl fseek(void* file, long offset, int origin);
__declspec(dllimport) long __cdecl ftell(void* file);
}
