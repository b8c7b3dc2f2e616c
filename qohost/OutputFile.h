// An output written so that nothing is lost: a regular file (or a path with
// nothing there) is written to a new temporary file in the same directory and
// renamed over the target only once complete; a failure removes that
// temporary file and nothing else. Where the file system allows, the file has
// no name until it is complete, so that even a process killed outright or a
// power cut leaves nothing behind. A device, a FIFO or standard output ("-")
// is written directly and never removed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ByteSink.h"
#include "HostError.h"
#include "InputFile.h"
#include "OutputPath.h"

namespace qohost {

struct OutputRules {
    bool noClobber = false;  // an existing output is left alone: Cause::OutputExists
    // The file has no name until complete where the file system allows;
    // false: a named temporary file always (what other file systems get).
    bool unnamedWherePossible = true;
};

class OutputFile final : public ByteSink {
public:
    // Decides how to write target and opens it; input is refused as a target.
    // Null with the cause on failure; nothing has been created then.
    static std::unique_ptr<OutputFile> open(const std::string& target, const FileIdentity& input,
                                            const OutputRules& rules, HostError& error);
    ~OutputFile() override;  // abandons what was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool write(const std::uint8_t* bytes, std::size_t count) override;
    // Flushes, closes and puts the file in place; on failure it is abandoned.
    HostError commit();
    // Removes the temporary file, if there is one.
    void abandon();
    // Empties a temporary file to be written again from its start; false for
    // a direct output (what reached it is gone) or a file that cannot be emptied.
    bool restart();

    // The first write failure, if any.
    const HostError& writeError() const { return writeError_; }
    bool direct() const { return tempPath_.empty(); }

private:
    OutputFile() = default;
    bool writeAll(const std::uint8_t* bytes, std::size_t count);
    std::string named(const std::string& reason) const;
    bool flush();
    HostError nameUnnamed();

    int fd_ = -1;
    bool ownsFd_ = true;
    std::string target_;    // where the file ends up (links resolved), as told to the user
    std::string place_;     // the same, as given to the system (through folder_ where held)
    HeldDescriptor folder_;  // the folder it ends up in, where held
    std::string tempPath_;  // empty when written directly; for an unnamed file, the pattern its name takes
    bool unnamed_ = false;  // the file has no name yet
    bool noClobber_ = false;
    std::vector<std::uint8_t> buffer_;
    HostError writeError_;
};

}  // namespace qohost
