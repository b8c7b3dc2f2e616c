/*
 * Turns a HostError into text in two forms: describe gives a sentence for people, with the error's
 * detail where the cause takes one, and causeCode gives a short fixed word for the cause alone.
 * Both are plain switches over Cause that keep no state, so a new cause needs a case in each.
 */
#include "HostError.h"

namespace qohost {

namespace {

// The colon is added only when there is a detail, so an empty one leaves no dangling ": ". For
// example, "not enough memory" with "for an analyzer" gives "not enough memory: for an analyzer".
std::string withDetail(const char* words, const std::string& detail) {
    return detail.empty() ? std::string(words) : std::string(words) + ": " + detail;
}

}  // namespace

// The words follow a file name and a colon in convertAll's report, which is why they start in
// lower case and say "it" for the file. Causes returned without withDetail drop e.detail, even
// when it is set. Some causes read alike on purpose of wording only: CutShort and DataEnds both
// begin "the file is cut short", so code that must tell them apart should use the cause or its
// code.
std::string describe(const HostError& e) {
    switch (e.cause) {
        case Cause::None: return "no error";
        case Cause::CannotOpenInput: return withDetail("cannot read it", e.detail);
        case Cause::InputIsDirectory: return "cannot read it: is a directory";
        case Cause::InputTooLarge: return "cannot read it: larger than 4 GiB, beyond what 32-bit TGA offsets can address";
        case Cause::CannotSeek: return withDetail("cannot seek", e.detail);
        case Cause::CannotReadInput: return withDetail("cannot read it", e.detail);
        case Cause::NotTga: return withDetail("not a TGA file", e.detail);
        case Cause::UnsupportedKind: return withDetail("a TGA file of a kind the module does not read", e.detail);
        case Cause::BadColourMap: return withDetail("a colour map that cannot be read", e.detail);
        case Cause::NoPixels: return withDetail("an image with no pixels", e.detail);
        case Cause::CutShort: return withDetail("the file is cut short", e.detail);
        case Cause::ReaderNotCreated: return "the module could not create a reader";
        case Cause::ReaderNotOpened: return "the module could not open it";
        case Cause::NoStamp: return "the file has no postage stamp";
        case Cause::DataEnds: return withDetail("the file is cut short", e.detail);
        case Cause::OutOfMemory: return withDetail("not enough memory", e.detail);
        case Cause::SpillFailed: return withDetail("cannot set rows aside in a temporary file", e.detail);
        case Cause::OutputIsInput: return withDetail("the output is the input file", e.detail);
        case Cause::OutputIsDirectory: return withDetail("the output is a directory", e.detail);
        case Cause::CannotCreateOutput: return withDetail("cannot create the output", e.detail);
        case Cause::CannotWriteOutput: return withDetail("cannot write the output", e.detail);
        case Cause::CannotEncode: return withDetail("cannot encode the PNG", e.detail);
        case Cause::OutputExists: return withDetail("skipped, the output exists", e.detail);
    }
    // Reached only by a value outside the enumerators listed. With no default case in the switch,
    // compilers can warn when a new cause is left out.
    return "unknown error";
}

// Each cause has a code of its own, including those that describe words alike: CannotOpenInput is
// "cannot-open" and CannotReadInput is "cannot-read". The strings are literals, so the pointer
// stays valid for the whole run and must not be freed.
const char* causeCode(Cause cause) {
    switch (cause) {
        case Cause::None: return "none";
        case Cause::CannotOpenInput: return "cannot-open";
        case Cause::InputIsDirectory: return "is-directory";
        case Cause::InputTooLarge: return "too-large";
        case Cause::CannotSeek: return "cannot-seek";
        case Cause::CannotReadInput: return "cannot-read";
        case Cause::NotTga: return "not-tga";
        case Cause::UnsupportedKind: return "unsupported-kind";
        case Cause::BadColourMap: return "bad-colour-map";
        case Cause::NoPixels: return "no-pixels";
        case Cause::CutShort: return "cut-short";
        case Cause::ReaderNotCreated: return "reader-not-created";
        case Cause::ReaderNotOpened: return "reader-not-opened";
        case Cause::NoStamp: return "no-stamp";
        case Cause::DataEnds: return "data-ends";
        case Cause::OutOfMemory: return "out-of-memory";
        case Cause::SpillFailed: return "spill-failed";
        case Cause::OutputIsInput: return "output-is-input";
        case Cause::OutputIsDirectory: return "output-is-directory";
        case Cause::CannotCreateOutput: return "cannot-create-output";
        case Cause::CannotWriteOutput: return "cannot-write-output";
        case Cause::CannotEncode: return "cannot-encode";
        case Cause::OutputExists: return "output-exists";
    }
    return "unknown";
}

}  // namespace qohost
