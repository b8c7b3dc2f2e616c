#include "OutputPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace qohost {

namespace {

namespace fs = std::filesystem;

// The descriptor a path names by its spelling alone, -1 for any other path.
int descriptorSpelt(const fs::path& path) {
    std::error_code ec;
    const fs::path a = fs::absolute(path, ec);
    const std::string p = (ec ? path : a).lexically_normal().string();
    int fd = -1;
    if (p == "/dev/stdin") fd = STDIN_FILENO;
    if (p == "/dev/stdout") fd = STDOUT_FILENO;
    if (p == "/dev/stderr") fd = STDERR_FILENO;
    const std::string self = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                      std::string("/proc/thread-self/fd/"), self}) {
        if (fd >= 0 || p.size() <= prefix.size() || p.size() > prefix.size() + 6 || p.compare(0, prefix.size(), prefix) != 0)
            continue;
        int n = 0;
        for (std::size_t i = prefix.size(); i < p.size(); ++i) {
            if (p[i] < '0' || p[i] > '9') return -1;
            n = n * 10 + (p[i] - '0');
        }
        fd = n;
    }
    return fd >= 0 && ::fcntl(fd, F_GETFD) != -1 ? fd : -1;
}

// Whether the kernel would follow the link at path for this process where
// links in shared sticky folders are protected (Debian's default).
bool mayFollow(const fs::path& link) {
    struct stat l {}, folder {};
    if (::lstat(link.c_str(), &l) != 0) return true;
    const fs::path parent = link.parent_path().empty() ? fs::path(".") : link.parent_path();
    if (::stat(parent.c_str(), &folder) != 0) return true;
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || l.st_uid == ::geteuid() || l.st_uid == folder.st_uid;
}

}  // namespace

OutputPath followOutputPath(const std::string& target) {
    OutputPath out;
    std::error_code ec;
    fs::path path(target);
    for (int hops = 0; hops < 40; ++hops) {
        if (const int fd = descriptorSpelt(path); fd >= 0) {
            out.descriptor = fd;
            return out;
        }
        if (!fs::is_symlink(fs::symlink_status(path, ec))) break;
        if (!mayFollow(path)) {
            out.refusal = path.string() + ": another user's link in a shared folder (" + std::strerror(EACCES) + ")";
            return out;
        }
        const fs::path to = fs::read_symlink(path, ec);
        if (ec) break;
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    // A link to a file not made yet is followed too (weakly_canonical stops
    // at a name that does not exist, and the rename would replace the link).
    const fs::path p = fs::weakly_canonical(path, ec);
    out.path = ec ? path.string() : p.string();
    return out;
}

int descriptorNamed(const std::string& path) { return followOutputPath(path).descriptor; }

}  // namespace qohost
