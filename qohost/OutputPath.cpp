#include "OutputPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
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
    const fs::path given(target);
    const fs::path whole = given.is_absolute() ? given : fs::current_path(ec) / given;
    // The walk, as the kernel's: the folder reached so far (every link on the
    // way followed), and the names still to take, a link's target put in
    // front of them when one is met. Names that do not exist are taken as
    // written; so a link to a file not made yet leads to that file.
    fs::path at = whole.root_path();
    const fs::path names = whole.relative_path();
    std::deque<fs::path> rest(names.begin(), names.end());
    for (int links = 0; !rest.empty();) {
        const fs::path name = rest.front();
        rest.pop_front();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            at = at.parent_path();
            continue;
        }
        const fs::path next = at / name;
        fs::path spelt = next;
        for (const fs::path& r : rest) spelt /= r;
        if (const int fd = descriptorSpelt(spelt); fd >= 0) {
            out.descriptor = fd;
            return out;
        }
        struct stat l {};
        if (::lstat(next.c_str(), &l) != 0 || !S_ISLNK(l.st_mode)) {
            at = next;
            continue;
        }
        if (!mayFollow(next)) {
            out.refusal = next.string() + ": another user's link in a shared folder (" + std::strerror(EACCES) + ")";
            return out;
        }
        const fs::path to = fs::read_symlink(next, ec);
        if (ec || ++links > 40) {
            // Left to the system, which says why (a loop: "Too many levels of symbolic links").
            out.path = spelt.string();
            return out;
        }
        const fs::path toNames = to.relative_path();
        rest.insert(rest.begin(), toNames.begin(), toNames.end());
        if (to.is_absolute()) at = to.root_path();
    }
    out.path = at.string();
    return out;
}

int descriptorNamed(const std::string& path) { return followOutputPath(path).descriptor; }

}  // namespace qohost
