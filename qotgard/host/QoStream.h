// The host's byte stream. The module never implements it; it only calls it and
// does all of its file access through it.
#pragma once

#include <cstdint>

#include "QoAbi.h"

class QoStream {
public:
#if QO_EXPLICIT_DELETING_DESTRUCTOR
    // Slot 0 as MSVC lays it out: destroys the object, and frees it when bit 0
    // of flags is set. "delete" from an MSVC-built host calls it with 1.
    virtual void* scalarDeletingDestructor(unsigned flags) = 0;

protected:
    ~QoStream() {}

public:
#else
    virtual ~QoStream() {}
#endif

    // Opens the stream (mode is always 0). Nonzero: opened, positioned at 0.
    virtual std::int32_t open(std::int32_t mode) = 0;
    // Host-defined; the module hands the result back unchanged.
    virtual std::int32_t auxQuery() = 0;
    // Copies up to count bytes from the position on and advances the
    // position by as many; returns the count copied (0 to count). Fewer than
    // count only at the end of the data.
    virtual std::int32_t read(void* buffer, std::int32_t count) = 0;
    // origin 0: from the start (offset taken as unsigned 32-bit), 1: from the
    // position, 2: from the end. Returns the new position from the start,
    // to be compared as an unsigned 32-bit number.
    virtual std::int32_t seek(std::int32_t offset, std::int32_t origin) = 0;
    // Host-defined notification; called when a reader has read its file.
    virtual void auxNotify() = 0;
    virtual void close() = 0;
    // The position counted from the start (unsigned 32-bit).
    virtual std::int32_t tell() = 0;
};
