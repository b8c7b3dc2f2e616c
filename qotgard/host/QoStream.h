// The host's byte stream. The module never implements it; it only calls it and
// does all of its file access through it.
//
// The host's stream has further operations that the module never calls: some
// between the destructor and open, some between read and seek. Their number is
// the host's and fixes where every later operation sits in the vtable, so it
// is a build setting that must match the host's declaration:
//   QOTGA_STREAM_OPS_BEFORE_OPEN           (default 0)
//   QOTGA_STREAM_OPS_BETWEEN_READ_AND_SEEK (default 1)
// They stand here as placeholders that do nothing, so a stream need not
// implement them.
#pragma once

#include <cstdint>

#include "QoAbi.h"

#ifndef QOTGA_STREAM_OPS_BEFORE_OPEN
#define QOTGA_STREAM_OPS_BEFORE_OPEN 0
#endif
#ifndef QOTGA_STREAM_OPS_BETWEEN_READ_AND_SEEK
#define QOTGA_STREAM_OPS_BETWEEN_READ_AND_SEEK 1
#endif
#if QOTGA_STREAM_OPS_BEFORE_OPEN < 0 || QOTGA_STREAM_OPS_BEFORE_OPEN > 8 || \
    QOTGA_STREAM_OPS_BETWEEN_READ_AND_SEEK < 0 || QOTGA_STREAM_OPS_BETWEEN_READ_AND_SEEK > 8
#error "each count of unused stream operations must be 0 to 8"
#endif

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

#if QOTGA_STREAM_OPS_BEFORE_OPEN >= 1
    virtual void unusedBeforeOpen1() {}
#endif
#if QOTGA_STREAM_OPS_BEFORE_OPEN >= 2
    virtual void unusedBeforeOpen2() {}
#endif
#if QOTGA_STREAM_OPS_BEFORE_OPEN >= 3
    virtual void unusedBeforeOpen3() {}
#endif
#if QOTGA_STREAM_OPS_BEFORE_OPEN >= 4
    virtual void unusedBeforeOpen4() {}
#endif
#if QOTGA_STREAM_OPS_BEFORE_OPEN >= 5
    virtual void unusedBeforeOpen5() {}
#endif
#if QOTGA_STREAM_OPS_BEFORE_OPEN >= 6
    virtual void unusedBeforeOpen6() {}
#endif
#if QOTGA_STREAM_OPS_BEFORE_OPEN >= 7
    virtual void unusedBeforeOpen7() {}
#endif
#if QOTGA_STREAM_OPS_BEFORE_OPEN >= 8
    virtual void unusedBeforeOpen8() {}
#endif

    // Opens the stream (mode is always 0). Nonzero: opened, positioned at 0.
    virtual std::int32_t open(std::int32_t mode) = 0;
    // Host-defined; the module hands the result back unchanged.
    virtual std::int32_t auxQuery() = 0;
    // Copies up to count bytes from the position on and advances the
    // position by as many; returns the count copied (0 to count). Fewer than
    // count only at the end of the data.
    virtual std::int32_t read(void* buffer, std::int32_t count) = 0;

#if QOTGA_STREAM_OPS_BETWEEN_READ_AND_SEEK >= 1
    virtual void unusedAfterRead1() {}
#endif
#if QOTGA_STREAM_OPS_BETWEEN_READ_AND_SEEK >= 2
    virtual void unusedAfterRead2() {}
#endif
#if QOTGA_STREAM_OPS_BETWEEN_READ_AND_SEEK >= 3
    virtual void unusedAfterRead3() {}
#endif
#if QOTGA_STREAM_OPS_BETWEEN_READ_AND_SEEK >= 4
    virtual void unusedAfterRead4() {}
#endif
#if QOTGA_STREAM_OPS_BETWEEN_READ_AND_SEEK >= 5
    virtual void unusedAfterRead5() {}
#endif
#if QOTGA_STREAM_OPS_BETWEEN_READ_AND_SEEK >= 6
    virtual void unusedAfterRead6() {}
#endif
#if QOTGA_STREAM_OPS_BETWEEN_READ_AND_SEEK >= 7
    virtual void unusedAfterRead7() {}
#endif
#if QOTGA_STREAM_OPS_BETWEEN_READ_AND_SEEK >= 8
    virtual void unusedAfterRead8() {}
#endif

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
