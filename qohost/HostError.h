// Why the host could not do something: a cause code paths decide on, and a
// detail (a row number, a path, the system's reason) for the user.
#pragma once

#include <string>

namespace qohost {

enum class Cause {
    None,
    CannotOpenInput,   // detail: the system's reason
    InputIsDirectory,
    InputTooLarge,     // 4 GiB or more: beyond 32-bit stream positions
    CannotSeek,        // a pipe or device larger than the memory budget
    CannotReadInput,   // detail: the system's reason
    NotTga,            // detail: why not, when the header says
    UnsupportedKind,   // a TGA file of a kind the module does not read; detail: the kind
    BadColourMap,      // detail: what is wrong with it
    NoPixels,          // width or height 0; detail: the size
    CutShort,          // detail: what runs past the end of the file
    ReaderNotCreated,
    ReaderNotOpened,
    NoStamp,
    DataEnds,          // detail: "image (or stamp) data ends at row ROW of HEIGHT", the first row not read
    OutOfMemory,
    SpillFailed,       // detail: the system's reason
    OutputIsInput,
    OutputIsDirectory,
    CannotCreateOutput,  // detail: the system's reason
    CannotWriteOutput,   // detail: the system's reason
    CannotEncode,        // detail: the encoder's reason
    OutputExists,        // --no-clobber found the output in place
};

struct HostError {
    Cause cause = Cause::None;
    std::string detail;

    explicit operator bool() const { return cause != Cause::None; }
};

inline HostError hostError(Cause cause, std::string detail = {}) { return {cause, std::move(detail)}; }

// The words for the user; the only place that spells out each cause.
std::string describe(const HostError& error);
// A stable name for scripts, e.g. "not-tga".
const char* causeCode(Cause cause);

}  // namespace qohost
