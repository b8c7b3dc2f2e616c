#include "InputFile.h"
#include "OutputPath.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qohost {

namespace {

constexpr std::uint64_t kStreamLimit = UINT32_MAX;

int openForReading(const std::string& path) {
    if (path == "-") return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    // /dev/fd/N of a descriptor of qotga's own (another file it converts) is no input given.
    if (namesDescriptorNotGiven(path)) {
        errno = ENOENT;
        return -1;
    }
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads everything from fd into bytes, taking each piece from the budget.
HostError readWhole(int fd, MemoryBudget& budget, BudgetShare& share, std::vector<std::uint8_t>& bytes) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::size_t used = 0;
    // The budget is spent: one byte past it tells whether the stream goes on.
    bool spent = false;
    for (;;) {
        if (!spent && bytes.size() - used < kPiece / 4) {
            if (bytes.size() + kPiece <= kStreamLimit + kPiece && share.grow(budget, kPiece)) {
                bytes.resize(bytes.size() + kPiece);
            } else if (used == bytes.size()) {
                // What was left of the last piece has been read into first.
                spent = true;
                bytes.resize(used + 1);
            }
        }
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR) continue;
        // A pipe left non-blocking by whoever gave it: wait for its writer.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
        }
        if (n < 0) return hostError(Cause::CannotReadInput, std::strerror(errno));
        if (n == 0) break;
        if (spent) return hostError(Cause::CannotSeek, "not a regular file, and larger than the memory budget (--memory sets it)");
        used += static_cast<std::size_t>(n);
        if (used > kStreamLimit) return hostError(Cause::InputTooLarge);
    }
    bytes.resize(used);
    return {};
}

}  // namespace

HostError InputFile::readError() const {
    if (!file_ || !file_->failed()) return {};
    return hostError(Cause::CannotReadInput, std::strerror(file_->failure()));
}

std::unique_ptr<InputFile> InputFile::open(const std::string& path, MemoryBudget& budget, HostError& error) {
    const int fd = openForReading(path);
    if (fd < 0) {
        error = hostError(Cause::CannotOpenInput, std::strerror(errno));
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = hostError(Cause::CannotOpenInput, std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<InputFile> in(new InputFile);
    in->identity_ = {st.st_dev, st.st_ino, true};
    if (S_ISDIR(st.st_mode)) {
        error = hostError(Cause::InputIsDirectory);
        ::close(fd);
        return nullptr;
    }
    if (S_ISREG(st.st_mode)) {
        // Standard input is the file from where it stands (the caller may
        // have read past a header of its own), as for any reader of it.
        std::uint64_t base = 0;
        if (path == "-") {
            const off_t at = ::lseek(fd, 0, SEEK_CUR);
            if (at > 0) base = std::min<std::uint64_t>(static_cast<std::uint64_t>(at), static_cast<std::uint64_t>(st.st_size));
        }
        st.st_size -= static_cast<off_t>(base);
        if (static_cast<std::uint64_t>(st.st_size) > kStreamLimit) {
            error = hostError(Cause::InputTooLarge);
            ::close(fd);
            return nullptr;
        }
        in->size_ = static_cast<std::uint64_t>(st.st_size);
        in->file_ = std::make_unique<FileStream>(fd, static_cast<std::uint32_t>(st.st_size), base);
        return in;
    }
    error = readWhole(fd, budget, in->share_, in->bytes_);
    ::close(fd);
    if (error) return nullptr;
    in->size_ = in->bytes_.size();
    in->memory_ = std::make_unique<MemoryStream>(in->bytes_.data(), in->bytes_.size());
    return in;
}

FileIdentity identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino, true};
}

}  // namespace qohost
