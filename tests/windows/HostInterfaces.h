// The host framework's three interfaces as a host declares them, written
// from their published tables and nothing else: a virtual destructor first,
// then the operations in their fixed order. Built with Microsoft's C++ ABI,
// so the destructor takes one vtable slot and every operation is a thiscall.
// The stream's unused operations are the host's own; their counts are set
// when this host is built.
#pragma once

#include <stdint.h>

#ifndef HOST_STREAM_UNUSED_BEFORE_OPEN
#define HOST_STREAM_UNUSED_BEFORE_OPEN 0
#endif
#ifndef HOST_STREAM_UNUSED_BETWEEN_READ_AND_SEEK
#define HOST_STREAM_UNUSED_BETWEEN_READ_AND_SEEK 1
#endif

typedef uintptr_t HostOutWord;

class QoStream {
public:
    virtual ~QoStream() {}
#if HOST_STREAM_UNUSED_BEFORE_OPEN >= 1
    virtual void hostOwnA1() = 0;
#endif
#if HOST_STREAM_UNUSED_BEFORE_OPEN >= 2
    virtual void hostOwnA2() = 0;
#endif
#if HOST_STREAM_UNUSED_BEFORE_OPEN >= 3
    virtual void hostOwnA3() = 0;
#endif
    virtual int32_t open(int32_t mode) = 0;
    virtual int32_t auxQuery() = 0;
    virtual int32_t read(void* buffer, int32_t count) = 0;
#if HOST_STREAM_UNUSED_BETWEEN_READ_AND_SEEK >= 1
    virtual void hostOwnB1() = 0;
#endif
#if HOST_STREAM_UNUSED_BETWEEN_READ_AND_SEEK >= 2
    virtual void hostOwnB2() = 0;
#endif
#if HOST_STREAM_UNUSED_BETWEEN_READ_AND_SEEK >= 3
    virtual void hostOwnB3() = 0;
#endif
    virtual int32_t seek(int32_t offset, int32_t origin) = 0;
    virtual void auxNotify() = 0;
    virtual void close() = 0;
    virtual int32_t tell() = 0;
};

class QoImageReader;

class QoFileAnalyzer {
public:
    virtual ~QoFileAnalyzer() {}
    virtual int32_t identify(QoStream* stream, const char* name) = 0;
    virtual QoImageReader* newReader(QoStream* stream) = 0;
    virtual int32_t reservedA(uintptr_t) = 0;
    virtual const char* formatName() = 0;
    virtual int32_t reservedB() = 0;
    virtual const char* description() = 0;
    virtual const char* const* extensions() = 0;
    virtual const char* copyright() = 0;
    virtual int32_t query(uint32_t tag, HostOutWord* out) = 0;
    virtual int32_t reservedC(uintptr_t, uintptr_t) = 0;
    virtual int32_t reservedD(uintptr_t, uintptr_t) = 0;
    virtual int32_t reservedE(uintptr_t) = 0;
    virtual int32_t reservedF(uintptr_t) = 0;
};

class QoImageReader {
public:
    virtual ~QoImageReader() {}
    virtual int32_t open(int32_t mode) = 0;
    virtual void close() = 0;
    virtual int32_t auxQuery() = 0;
    virtual void auxNotify() = 0;
    virtual int32_t reservedG() = 0;
    virtual int32_t reservedH() = 0;
    virtual int32_t reservedI(uintptr_t) = 0;
    virtual int32_t readScanline(int32_t row, uint8_t* destination) = 0;
    virtual int32_t readImage(uintptr_t ignored, uint8_t* destination) = 0;
    virtual int32_t getTag(uint32_t tag, HostOutWord* out) = 0;
    virtual int32_t reservedJ(uintptr_t, uintptr_t) = 0;
    virtual int32_t reservedK(uintptr_t, uintptr_t, uintptr_t) = 0;
    virtual int32_t proposeTag(uint32_t tag, const uint32_t* value) = 0;
    virtual int32_t reservedL(uintptr_t) = 0;
    // Eight bytes, returned as a 64-bit integer in EDX:EAX.
    virtual uint64_t reservedM() = 0;
};

// The exports, plain __cdecl functions.
typedef const char*(__cdecl* HostIdentifyFn)(int32_t index);
typedef QoFileAnalyzer*(__cdecl* HostFactoryFn)();

// Tag numbers, from the same tables.
enum : uint32_t {
    TagImageWidth = 256,
    TagImageLength = 257,
    TagBitsPerSample = 258,
    TagCompression = 259,
    TagOrientation = 274,
    TagColorMap = 320,
    TagPrivate16893 = 16893,
    TagBottomFirstStride = 16888,
    TagGamma = 16901,
};
