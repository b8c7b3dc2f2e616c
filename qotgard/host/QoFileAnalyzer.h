// The host's format analyzer interface. Virtual operations stand in a fixed
// order that is part of the binary interface: do not reorder, add or remove any.
#pragma once

#include <cstdint>

#include "QoAbi.h"

#include "QoImageReader.h"
#include "QoStream.h"
#include "QoTags.h"

class QoFileAnalyzer {
public:
#if QO_EXPLICIT_DELETING_DESTRUCTOR
    // Slot 0 as MSVC lays it out: destroys the object, and frees it when bit 0
    // of flags is set. "delete" from an MSVC-built host calls it with 1.
    virtual void* scalarDeletingDestructor(unsigned flags) = 0;

protected:
    ~QoFileAnalyzer() {}

public:
#else
    virtual ~QoFileAnalyzer() {}
#endif

    // Reads the header at the stream's current position: 1 accepts, 0 rejects.
    // name, when not null, must be the format's name.
    virtual std::int32_t identify(QoStream* stream, const char* name) = 0;
    // A new reader for the stream last identified, owned by the caller.
    virtual QoImageReader* newReader(QoStream* /*stream*/) { return nullptr; }
    virtual std::int32_t reservedA(std::uintptr_t) { return 0; }
    virtual const char* formatName() = 0;
    virtual std::int32_t reservedB() { return 0; }
    virtual const char* description() { return nullptr; }
    // Null-terminated list of file extensions without the dot.
    virtual const char* const* extensions() { return nullptr; }
    virtual const char* copyright() { return nullptr; }
    // 1 answered (out written once, unless the tag carries no value),
    // 0 not answered (out untouched).
    virtual std::int32_t query(std::uint32_t /*tag*/, QoOutWord* /*out*/) { return 0; }
    virtual std::int32_t reservedC(std::uintptr_t, std::uintptr_t) { return 0; }
    virtual std::int32_t reservedD(std::uintptr_t, std::uintptr_t) { return 0; }
    virtual std::int32_t reservedE(std::uintptr_t) { return 0; }
    virtual std::int32_t reservedF(std::uintptr_t) { return 0; }
};

// The module's exports, resolved by name.
extern "C" {
using QoModuleIdentifyFn = const char* (*)(std::int32_t index);
using QoNewFileAnalyzerFn = QoFileAnalyzer* (*)();
}
