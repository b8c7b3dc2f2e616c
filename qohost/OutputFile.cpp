#include "OutputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "OutputPath.h"
#include "TempFileRegistry.h"

namespace qohost {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBufferBytes = std::size_t{1} << 18;

// A PNG's bytes are no use on a terminal, and would upset it.
constexpr char kTerminal[] = "a terminal, where a PNG is not written (redirect it, or give -o FILE)";

std::string systemReason() { return std::strerror(errno); }

// A file with no name in folder, or -1 where the file system has none such or
// no /proc/self/fd to give it a name through once it is complete. A new
// output is made as any new file is (the umask, or the folder's default
// access list, gives its permissions); one that replaces a file gets mode.
int openUnnamed(const std::string& folder, bool replacing, mode_t mode) {
    int fd;
    do fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, replacing ? 0600 : 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (::access("/proc/self/fd", X_OK) != 0) {
        ::close(fd);
        return -1;
    }
    if (replacing) ::fchmod(fd, mode);
    return fd;
}

// pattern with its trailing XXXXXX made into letters and digits that vary with
// the process, the time and the attempt.
std::string nameFrom(const std::string& pattern, unsigned attempt) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::uint64_t v = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15ull;
    v ^= static_cast<std::uint64_t>(::getpid()) << 32 ^ attempt * 0xD1B54A32D192ED03ull;
    std::string name = pattern;
    for (std::size_t i = name.size() - 6; i < name.size(); ++i, v >>= 6) name[i] = kDigits[v & 63];
    return name;
}

// What the replaced file had besides its bytes, where the process may give it:
// owner and group (as cp keeps them), permissions again (a change of owner
// clears set-id bits, which are not carried over anyway), extended
// attributes (access lists among them).
void keepAttributes(int fd, const std::string& from, const struct stat& st) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    ::fchmod(fd, st.st_mode & 0777);
    const ssize_t listed = ::listxattr(from.c_str(), nullptr, 0);
    if (listed <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(listed));
    const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
    if (got <= 0) return;
    std::vector<char> value;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        const ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
        if (size < 0) continue;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t read = ::getxattr(from.c_str(), name, value.data(), value.size());
        if (read >= 0) (void)::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(read), 0);
    }
}

// Why another user's FIFO or file at path, in a sticky folder, is not
// written or replaced, or 0 where it may be: as the kernel's protection of
// shared folders refuses it (Debian's defaults: a FIFO in a folder anyone may
// write, a file in one a group or anyone may write, unless the caller or the
// folder's owner owns it; EACCES), or as the sticky bit keeps another user's
// file from being replaced by one who owns neither it nor the folder (EPERM).
int sharedFolderRefuses(const std::string& path) {
    struct stat file {}, folder {};
    const std::string parent = fs::path(path).parent_path().string();
    if (::lstat(path.c_str(), &file) != 0 || ::stat(parent.empty() ? "." : parent.c_str(), &folder) != 0) return 0;
    const uid_t me = ::geteuid();
    if ((folder.st_mode & S_ISVTX) == 0 || file.st_uid == me) return 0;
    const bool others = file.st_uid != folder.st_uid;
    if (others && S_ISFIFO(file.st_mode) && (folder.st_mode & S_IWOTH) != 0) return EACCES;
    if (others && S_ISREG(file.st_mode) && (folder.st_mode & (S_IWOTH | S_IWGRP)) != 0) return EACCES;
    // Said so only where the folder would take a new file from the caller at all.
    return S_ISREG(file.st_mode) && me != 0 && folder.st_uid != me &&
                   ::faccessat(AT_FDCWD, parent.empty() ? "." : parent.c_str(), W_OK, AT_EACCESS) == 0
               ? EPERM
               : 0;
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::open(const std::string& target, const FileIdentity& input,
                                             const OutputRules& rules, HostError& error) {
    std::unique_ptr<OutputFile> out(new OutputFile);
    out->buffer_.reserve(kBufferBytes);
    // The path a write really changes: links followed, so that a link to a
    // file keeps pointing at the new content. A descriptor the process was
    // given (whatever its name) is written through as the shell opened it (a
    // file opened for appending is appended to), never replaced.
    OutputPath followed;
    if (target == "-")
        followed.descriptor = STDOUT_FILENO;
    else
        followed = followOutputPath(target);
    if (!followed.refusal.empty()) {
        error = hostError(Cause::CannotCreateOutput, followed.refusal);
        return nullptr;
    }
    if (const int fd = followed.descriptor; fd >= 0) {
        // The input file opened for appending or writing (-o /dev/stdout
        // >>IN.tga) is the input all the same; a socket or a pipe read to its
        // end is not overwritten by writing it.
        struct stat dst {};
        if (::fstat(fd, &dst) == 0 && S_ISREG(dst.st_mode) && input == FileIdentity{dst.st_dev, dst.st_ino, true}) {
            error = hostError(Cause::OutputIsInput, target);
            return nullptr;
        }
        if (::isatty(fd) != 0) {
            error = hostError(Cause::CannotCreateOutput, target + ": " + kTerminal);
            return nullptr;
        }
        out->fd_ = fd;
        out->ownsFd_ = false;
        return out;
    }
    // Through the folder the walk reached, where it is held: its links were
    // followed there, and what is at the name now is what gets replaced.
    const bool held = followed.held();
    const std::string place = followed.reach();
    const std::string& probe = held ? place : target;
    struct stat st {};
    const bool exists = (held ? ::lstat(probe.c_str(), &st) : ::stat(probe.c_str(), &st)) == 0;
    const int statError = exists ? 0 : errno;
    struct stat lst {};
    // A link at the name given counts as something there, even one to nothing.
    const bool linkExists = ::lstat(target.c_str(), &lst) == 0 || ::lstat(probe.c_str(), &lst) == 0;
    if (exists && input == FileIdentity{st.st_dev, st.st_ino, true}) {
        error = hostError(Cause::OutputIsInput, target);
        return nullptr;
    }
    if (rules.noClobber && linkExists) {
        error = hostError(Cause::OutputExists, target);
        return nullptr;
    }
    // Links that never reach a file name no target to replace, only themselves.
    if (statError == ELOOP) {
        error = hostError(Cause::CannotCreateOutput, target + ": " + std::strerror(ELOOP));
        return nullptr;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        error = hostError(Cause::OutputIsDirectory, target);
        return nullptr;
    }
    // Another user's FIFO or file in a shared sticky folder (/tmp) is no
    // output of this user's: said before the image is encoded.
    if (const int refused = exists ? sharedFolderRefuses(probe) : 0; refused != 0) {
        error = hostError(Cause::CannotCreateOutput, target + ": another user's " + (S_ISFIFO(st.st_mode) ? "FIFO" : "file") +
                                                         " in a shared folder, which is not " +
                                                         (S_ISFIFO(st.st_mode) ? "written" : "replaced") + " (" +
                                                         std::strerror(refused) + ")");
        return nullptr;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        int fd;
        do fd = ::open(probe.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (held ? O_NOFOLLOW : 0));
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            error = hostError(Cause::CannotCreateOutput, target + ": " + systemReason());
            return nullptr;
        }
        if (::isatty(fd) != 0) {
            ::close(fd);
            error = hostError(Cause::CannotCreateOutput, target + ": " + kTerminal);
            return nullptr;
        }
        out->fd_ = fd;
        return out;
    }

    // A file the user may not write is not replaced behind its back (the
    // folder would allow it).
    if (exists && ::faccessat(AT_FDCWD, probe.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
        error = hostError(Cause::CannotCreateOutput, target + ": the file is read-only (" + std::strerror(EACCES) + ")");
        return nullptr;
    }
    out->target_ = followed.path;
    out->place_ = place;
    out->folder_ = std::move(followed.folder);
    out->noClobber_ = rules.noClobber;
    const fs::path final(place);
    // Said now rather than when the complete file is named.
    if (final.filename().string().size() > NAME_MAX) {
        error = hostError(Cause::CannotCreateOutput, target + ": " + std::strerror(ENAMETOOLONG));
        return nullptr;
    }
    // The temporary name must fit in a folder entry wherever the output's
    // does: a long output name gives up the end of its part in it.
    const std::string suffix = ".qotga-XXXXXX";
    std::string name = ".";
    name.append(final.filename().string());
    if (name.size() + suffix.size() > NAME_MAX) name.resize(NAME_MAX - suffix.size());
    name.append(suffix);
    const std::string pattern = (final.parent_path() / name).string();
    // A new output is made as any new file is (the umask, or the folder's
    // default access list, gives its permissions); one that replaces a file
    // keeps that file's, so that a file the user made private stays so (the
    // set-id and sticky bits are not carried over).
    const mode_t mode = st.st_mode & 0777;
    const std::string folder = final.parent_path().empty() ? std::string(".") : final.parent_path().string();
    if (const int fd = rules.unnamedWherePossible ? openUnnamed(folder, exists, mode) : -1; fd >= 0) {
        out->fd_ = fd;
        out->tempPath_ = pattern;
        out->unnamed_ = true;
        if (exists) keepAttributes(fd, probe, st);
        return out;
    }
    removeTempFilesOnSignals();
    out->tempPath_ = pattern;
    int fd = -1;
    int reason = 0;
    const TempFileMade made = createRegisteredTempFile(out->tempPath_.c_str(), [&] {
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            const std::string name = nameFrom(pattern, attempt);
            do fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, exists ? 0600 : 0666);
            while (fd < 0 && errno == EINTR);
            reason = errno;
            if (fd >= 0) {
                std::memcpy(out->tempPath_.data(), name.data(), name.size());
                return true;
            }
            if (reason != EEXIST) return false;
        }
        return false;
    });
    if (made != TempFileMade::Yes) {
        if (fd >= 0) ::close(fd);
        out->tempPath_.clear();
        // A file the user may write, in a folder that takes no new file: an
        // output is replaced by a new file, which is what is refused.
        const std::string why = exists && reason == EACCES
                                    ? "its folder takes no new file, and the output is replaced by a new one (" +
                                          std::string(std::strerror(reason)) + ")"
                                    : std::strerror(reason);
        error = hostError(Cause::CannotCreateOutput,
                          target + ": " + (made == TempFileMade::NoSlot ? "too many outputs at once"
                                           : made == TempFileMade::Ending ? "stopped"
                                                                          : why));
        return nullptr;
    }
    out->fd_ = fd;
    if (exists) {
        ::fchmod(fd, mode);
        keepAttributes(fd, probe, st);
    }
    return out;
}

OutputFile::~OutputFile() { abandon(); }

// Writes go out in whole buffers at offsets that are multiples of the buffer's
// size (a file is written from its start): the page cache takes such writes
// with less system time than the same bytes at odd offsets.
bool OutputFile::write(const std::uint8_t* bytes, std::size_t count) {
    if (writeError_) return false;
    while (count > 0) {
        if (buffer_.empty() && count >= kBufferBytes) {
            const std::size_t whole = count / kBufferBytes * kBufferBytes;
            if (!writeAll(bytes, whole)) return false;
            bytes += whole, count -= whole;
            continue;
        }
        const std::size_t n = std::min(count, kBufferBytes - buffer_.size());
        buffer_.insert(buffer_.end(), bytes, bytes + n);
        bytes += n, count -= n;
        if (buffer_.size() == kBufferBytes && !flush()) return false;
    }
    return true;
}

// A reason with the output it is about, where the output has a name to say.
std::string OutputFile::named(const std::string& reason) const { return target_.empty() ? reason : target_ + ": " + reason; }

bool OutputFile::writeAll(const std::uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // A descriptor left non-blocking by whoever gave it (a pipe to a
        // reader that is slower): wait until it takes more.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
        }
        if (n <= 0) {
            writeError_ = hostError(Cause::CannotWriteOutput, named(n < 0 ? systemReason() : "nothing written"));
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool OutputFile::restart() {
    if (direct() || fd_ < 0) return false;
    buffer_.clear();
    writeError_ = {};
    return ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

bool OutputFile::flush() {
    const bool written = writeAll(buffer_.data(), buffer_.size());
    buffer_.clear();
    return written;
}

// Gives the complete unnamed file a name. Where nothing is at the target (or
// nothing may be replaced), the target itself: a name that has appeared
// meanwhile stops it, and a file named so is complete, so it is not recorded
// for removal (a signal might otherwise remove a file another process put
// there). Otherwise a new name next to the target, recorded for removal on
// signals until it is renamed over the target as a named temporary file is.
HostError OutputFile::nameUnnamed() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    struct stat st {};
    if (noClobber_ || ::lstat(place_.c_str(), &st) != 0) {
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, place_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            unnamed_ = false;
            tempPath_.clear();
            return {};
        }
        if (errno != EEXIST) return hostError(Cause::CannotWriteOutput, target_ + ": " + std::strerror(errno));
        if (noClobber_) return hostError(Cause::OutputExists, target_);
        // A file appeared there meanwhile: replaced as any existing one is.
    }
    removeTempFilesOnSignals();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = nameFrom(tempPath_, attempt);
        std::swap(name, tempPath_);
        int reason = 0;
        const TempFileMade made = createRegisteredTempFile(tempPath_.c_str(), [&] {
            const bool linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tempPath_.c_str(), AT_SYMLINK_FOLLOW) == 0;
            reason = errno;
            return linked;
        });
        if (made == TempFileMade::Yes) {
            unnamed_ = false;
            return {};
        }
        std::swap(name, tempPath_);
        if (made == TempFileMade::NoSlot) return hostError(Cause::CannotWriteOutput, target_ + ": too many outputs at once");
        if (made == TempFileMade::Ending) return hostError(Cause::CannotWriteOutput, target_ + ": stopped");
        if (reason != EEXIST) return hostError(Cause::CannotWriteOutput, target_ + ": " + std::strerror(reason));
    }
    return hostError(Cause::CannotWriteOutput, target_ + ": no free temporary name");
}

HostError OutputFile::commit() {
    if (fd_ < 0) return hostError(Cause::CannotWriteOutput, "already closed");
    if (!writeError_) flush();
    // Named before it is closed: the name is made through the descriptor.
    bool atTarget = false;
    struct stat own {};
    if (unnamed_ && !writeError_) {
        if (HostError e = nameUnnamed()) {
            abandon();
            return e;
        }
        atTarget = tempPath_.empty() && ::fstat(fd_, &own) == 0;
    }
    if (ownsFd_) {
        if (::close(fd_) != 0 && !writeError_) writeError_ = hostError(Cause::CannotWriteOutput, named(systemReason()));
        fd_ = -1;
    }
    if (writeError_) {
        // The file just named at the target is this one, and not sound;
        // removed only if the name still is this file.
        struct stat now {};
        if (atTarget && ::lstat(place_.c_str(), &now) == 0 && now.st_dev == own.st_dev && now.st_ino == own.st_ino)
            ::unlink(place_.c_str());
        HostError e = writeError_;
        abandon();
        return e;
    }
    if (tempPath_.empty()) return {};
    int renamed;
    if (noClobber_) {
        // Only if nothing has appeared at the target since it was checked.
        renamed = ::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, place_.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // File systems without that rename: a hard link fails the same way.
            renamed = ::link(tempPath_.c_str(), place_.c_str());
            if (renamed == 0) ::unlink(tempPath_.c_str());
        }
        if (renamed != 0 && errno == EEXIST) {
            abandon();
            return hostError(Cause::OutputExists, target_);
        }
    } else {
        renamed = ::rename(tempPath_.c_str(), place_.c_str());
    }
    if (renamed != 0) {
        // A file mounted over the target (a container's bind mount) stays; its content too.
        // Another user's file in a sticky folder (/tmp) may not be replaced, though it may be written.
        // (The reason is taken first: the check for the latter makes system calls of its own.)
        const int failure = errno;
        const std::string reason = std::strerror(failure);
        const std::string why = failure == EBUSY ? "a mount point, which a new file cannot replace (" + reason + ")"
                                : failure == EPERM && sharedFolderRefuses(place_) != 0
                                    ? "another user's file in a shared folder, which a new file may not replace (" + reason + ")"
                                    : reason;
        HostError e = hostError(Cause::CannotWriteOutput, target_ + ": " + why);
        abandon();
        return e;
    }
    unregisterTempFile(tempPath_.c_str());
    tempPath_.clear();
    return {};
}

void OutputFile::abandon() {
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    fd_ = -1;
    // An unnamed file goes with its last descriptor.
    if (unnamed_) {
        unnamed_ = false;
        tempPath_.clear();
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        unregisterTempFile(tempPath_.c_str());
        tempPath_.clear();
    }
}

}  // namespace qohost
