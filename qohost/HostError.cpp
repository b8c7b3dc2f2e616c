#include "HostError.h"

namespace qohost {

namespace {

std::string withDetail(const char* words, const std::string& detail) {
    return detail.empty() ? std::string(words) : std::string(words) + ": " + detail;
}

}  // namespace

std::string describe(const HostError& e) {
    switch (e.cause) {
        case Cause::None: return "no error";
        case Cause::CannotOpenInput: return withDetail("cannot read it", e.detail);
        case Cause::InputIsDirectory: return "cannot read it: is a directory";
        case Cause::InputTooLarge: return "cannot read it: larger than 4 GiB, beyond what 32-bit TGA offsets can address";
        case Cause::CannotSeek: return withDetail("cannot seek", e.detail);
        case Cause::CannotReadInput: return withDetail("cannot read it", e.detail);
        case Cause::NotTga: return "not a TGA file this module reads";
        case Cause::ReaderNotCreated: return "the module could not create a reader";
        case Cause::ReaderNotOpened: return "the module could not open it";
        case Cause::NoStamp: return "the file has no postage stamp";
        case Cause::DataEnds: return "image data ends at row " + e.detail;
        case Cause::OutOfMemory: return withDetail("not enough memory", e.detail);
        case Cause::SpillFailed: return withDetail("cannot set rows aside in a temporary file", e.detail);
        case Cause::OutputIsInput: return withDetail("the output is the input file", e.detail);
        case Cause::OutputIsDirectory: return withDetail("the output is a directory", e.detail);
        case Cause::CannotCreateOutput: return withDetail("cannot create the output", e.detail);
        case Cause::CannotWriteOutput: return withDetail("cannot write the output", e.detail);
        case Cause::CannotEncode: return withDetail("cannot encode the PNG", e.detail);
        case Cause::OutputExists: return withDetail("skipped, the output exists", e.detail);
    }
    return "unknown error";
}

}  // namespace qohost
