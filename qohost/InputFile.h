// An input opened once: a path (or "-" for standard input) becomes one open
// file that the header peek, identify and the reader all read. Regular files
// are read in place; pipes and devices are read whole into memory within the
// budget, since the module seeks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qotgard/host/kit/FileStream.h>
#include "HostError.h"
#include "MemoryBudget.h"
#include <qotgard/host/kit/MemoryStream.h>

namespace qohost {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
    bool operator==(const FileIdentity& o) const { return known && o.known && device == o.device && inode == o.inode; }
};

class InputFile {
public:
    // Null with the cause when the input cannot be read.
    static std::unique_ptr<InputFile> open(const std::string& path, MemoryBudget& budget, HostError& error);

    QoStream& stream() { return file_ ? static_cast<QoStream&>(*file_) : static_cast<QoStream&>(*memory_); }
    const FileIdentity& identity() const { return identity_; }
    std::uint64_t size() const { return size_; }
    // Why reading failed (other than at the end) since it was opened; no error if it did not.
    HostError readError() const;

private:
    InputFile() = default;
    std::unique_ptr<FileStream> file_;
    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<MemoryStream> memory_;
    BudgetShare share_;
    FileIdentity identity_;
    std::uint64_t size_ = 0;
};

// Device and inode of the file a path names (following links); unknown when
// nothing is there.
FileIdentity identityOf(const std::string& path);

}  // namespace qohost
