// The host's image reader interface. Virtual operations stand in a fixed order
// that is part of the binary interface: do not reorder, add or remove any.
#pragma once

#include <cstdint>

#include "QoAbi.h"

#include "QoTags.h"

class QoImageReader {
public:
#if QO_EXPLICIT_DELETING_DESTRUCTOR
    // Slot 0 as MSVC lays it out: destroys the object, and frees it when bit 0
    // of flags is set. "delete" from an MSVC-built host calls it with 1.
    virtual void* scalarDeletingDestructor(unsigned flags) = 0;

protected:
    ~QoImageReader() {}

public:
#else
    virtual ~QoImageReader() {}
#endif

    // Opens the reader's stream and reads the file's description; mode 0
    // only. 1 opened, 0 failed.
    virtual std::int32_t open(std::int32_t mode) = 0;
    virtual void close() = 0;
    virtual std::int32_t auxQuery() { return 1; }
    virtual void auxNotify() {}
    virtual std::int32_t reservedG() { return 0; }
    virtual std::int32_t reservedH() { return 0; }
    virtual std::int32_t reservedI(std::uintptr_t) { return 0; }
    // Delivers the next row of the selected image into destination.
    // Nonzero on success.
    virtual std::int32_t readScanline(std::int32_t /*row*/, std::uint8_t* /*destination*/) { return 0; }
    // Decodes the whole selected image; row 0 goes to the last output row.
    // Nonzero on success.
    virtual std::int32_t readImage(std::uintptr_t /*ignored*/, std::uint8_t* /*destination*/) { return 0; }
    // 1 answered (out written once), 0 not answered (out untouched).
    virtual std::int32_t getTag(std::uint32_t /*tag*/, QoOutWord* /*out*/) { return 0; }
    virtual std::int32_t reservedJ(std::uintptr_t, std::uintptr_t) { return 0; }
    virtual std::int32_t reservedK(std::uintptr_t, std::uintptr_t, std::uintptr_t) { return 0; }
    // Proposes a value for a tag; value is read once, never written.
    virtual std::int32_t proposeTag(std::uint32_t /*tag*/, const std::uint32_t* /*value*/) { return 0; }
    virtual std::int32_t reservedL(std::uintptr_t) { return 0; }
    virtual std::uint64_t reservedM() { return 0; }
};
