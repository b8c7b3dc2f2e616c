// A temporary file with no name, for what does not fit the memory budget:
// nothing is left behind however the process ends. Written and read at
// offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qohost {

class SpillFile {
public:
    // In folder() ; null with errno set when none can be made.
    static std::unique_ptr<SpillFile> make();
    // $TMPDIR, or /tmp.
    static std::string folder();
    // What a failure of errno (0: a short transfer) says, with the folder.
    static std::string failure(int error);
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // False with errno set (0 for a short transfer) when the bytes did not all go.
    bool write(const std::uint8_t* p, std::size_t n, std::uint64_t at);
    bool read(std::uint8_t* p, std::size_t n, std::uint64_t at);

private:
    explicit SpillFile(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace qohost
