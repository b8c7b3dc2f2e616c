/*
 * Gives RowStore-sized data a place on disk: make() opens a nameless read-write file, and write()
 * and read() move bytes at offsets the caller gives, so no file position is shared between calls.
 * Both run through transfer(), which repeats partial moves. The descriptor belongs to the object
 * and is closed with it.
 */
#include "SpillFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qohost {

namespace {

// n bytes at offset at, moved by step(done, left, offset) until all have gone.
template <class Step>
bool transfer(std::size_t n, std::uint64_t at, Step step) {
    for (std::size_t done = 0; done < n;) {
        const ssize_t moved = step(done, n - done, static_cast<off_t>(at + done));
        // A call interrupted before it moved anything is repeated from the same place.
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) {
            // Zero bytes moved sets no errno, so it is cleared here; failure(0) then says "short
            // transfer" instead of some older error.
            if (moved == 0) errno = 0;
            return false;
        }
        done += static_cast<std::size_t>(moved);
    }
    return true;
}

}  // namespace

std::string SpillFile::folder() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

std::string SpillFile::failure(int error) {
    return folder() + ": " + (error != 0 ? std::strerror(error) : "short transfer");
}

std::unique_ptr<SpillFile> SpillFile::make() {
    const std::string dir = folder();
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Not every file system takes O_TMPFILE. mkostemp writes the real name into path, which
        // unlink then needs.
        std::string path = dir + "/qotga-rows-XXXXXX";
        fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(path.c_str());
    }
    if (fd < 0) return nullptr;
    return std::unique_ptr<SpillFile>(new SpillFile(fd));
}

SpillFile::~SpillFile() { ::close(fd_); }

bool SpillFile::write(const std::uint8_t* p, std::size_t n, std::uint64_t at) {
    return transfer(n, at, [&](std::size_t done, std::size_t left, off_t offset) { return ::pwrite(fd_, p + done, left, offset); });
}

bool SpillFile::read(std::uint8_t* p, std::size_t n, std::uint64_t at) {
    return transfer(n, at, [&](std::size_t done, std::size_t left, off_t offset) { return ::pread(fd_, p + done, left, offset); });
}

}  // namespace qohost
