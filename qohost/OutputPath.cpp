#include "OutputPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <vector>

namespace qohost {

namespace {

namespace fs = std::filesystem;

struct GivenDescriptors {
    bool noted = false;
    std::vector<int> open;  // sorted
};

GivenDescriptors& givenDescriptors() {
    static GivenDescriptors given;
    return given;
}

bool given(int fd) {
    const GivenDescriptors& g = givenDescriptors();
    if (!g.noted) return ::fcntl(fd, F_GETFD) != -1;
    return std::binary_search(g.open.begin(), g.open.end(), fd) && ::fcntl(fd, F_GETFD) != -1;
}

// The descriptor a path names by its spelling alone (open or not), -1 for any other path.
int descriptorNumberSpelt(const fs::path& path) {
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
    return fd;
}

// The same, for a descriptor the process was given; -1 otherwise.
int descriptorSpelt(const fs::path& path) {
    const int fd = descriptorNumberSpelt(path);
    return fd >= 0 && given(fd) ? fd : -1;
}

// Whether the kernel would follow a link (whose status is given) in folder
// for this process where links in shared sticky folders are protected
// (Debian's default).
bool mayFollow(const struct stat& link, const struct stat& folder) {
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

int openPath(int at, const char* name, int flags) {
    int fd;
    do fd = ::openat(at, name, O_PATH | O_CLOEXEC | flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

OutputPath refused(const std::string& why) {
    OutputPath out;
    out.refusal = why;
    return out;
}

OutputPath refused(const std::string& target, int error) { return refused(target + ": " + std::strerror(error)); }

// Whether the link name in folder (the folder at) leads where its text to
// does: false for the links of /proc that open an object directly.
bool textLeadsTo(int folder, const fs::path& name, const fs::path& at, const fs::path& to) {
    struct statfs fs {};
    if (::fstatfs(folder, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) return true;
    struct stat opened {}, spelt {};
    if (::fstatat(folder, name.c_str(), &opened, 0) != 0) return true;
    return ::stat((to.is_absolute() ? to : at / to).c_str(), &spelt) == 0 && spelt.st_dev == opened.st_dev &&
           spelt.st_ino == opened.st_ino;
}

bool procShowsDescriptors() { return ::access("/proc/self/fd", X_OK) == 0; }

}  // namespace

HeldDescriptor& HeldDescriptor::operator=(HeldDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

HeldDescriptor::~HeldDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

int HeldDescriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool OutputPath::held() const { return folder.get() >= 0 && !name.empty() && procShowsDescriptors(); }

std::string OutputPath::reach() const {
    return held() ? "/proc/self/fd/" + std::to_string(folder.get()) + "/" + name : path;
}

OutputPath followOutputPath(const std::string& target, Missing folders) {
    OutputPath out;
    std::error_code ec;
    const fs::path given(target);
    // A relative path starts from the current folder itself, not from the
    // text of its path, which a folder renamed on the way would send elsewhere;
    // the text is for what is told.
    const bool relative = !given.is_absolute();
    // The walk, as the kernel's: the folder reached so far (every link on the
    // way followed), held open, and the names still to take, a link's target
    // put in front of them when one is met.
    fs::path at = relative ? fs::current_path(ec) : given.root_path();
    if (ec) at.clear();
    HeldDescriptor atFolder(openPath(AT_FDCWD, relative ? "." : at.c_str(), O_DIRECTORY));
    if (atFolder.get() < 0) return refused(target, errno);
    // Where the walk has reached a name that is not a folder (a file, or
    // nothing yet: the file to make): that name, and why no name may follow.
    std::string last;
    int noFurther = 0;
    // Past a folder taken as made: how many names deep, taken as written
    // (a ".." that climbs out of them goes on with the folders that are there).
    int beyond = 0;
    const fs::path names = relative ? given : given.relative_path();
    // Each name, and whether it comes from a link's text.
    std::deque<std::pair<fs::path, bool>> rest;
    for (const fs::path& n : names) rest.emplace_back(n, false);
    for (int links = 0; !rest.empty();) {
        const auto [name, fromLink] = rest.front();
        rest.pop_front();
        // A missing folder taken as made: the names after it as written.
        if (noFurther == ENOENT && folders == Missing::TakeAsMade && (name.empty() || name == ".")) continue;
        if (noFurther == ENOENT && folders == Missing::TakeAsMade) {
            beyond = 1;
            last.clear();
            noFurther = 0;
        }
        if (beyond > 0) {
            if (name.empty() || name == ".") continue;
            at = name == ".." ? at.parent_path() : at / name;
            beyond += name == ".." ? -1 : 1;
            continue;
        }
        // After a name that is no folder, "." is not there either, and a
        // trailing slash asks for a folder (EISDIR, as the system says when
        // a file is to be made with one).
        if (noFurther != 0 && (name == "." || (name.empty() && rest.empty())))
            return refused(target, name.empty() ? EISDIR : noFurther);
        if (name.empty() || name == ".") continue;
        if (noFurther != 0) return refused(target, noFurther);
        if (name == "..") {
            HeldDescriptor up(openPath(atFolder.get(), "..", O_DIRECTORY));
            if (up.get() < 0) return refused(target, errno);
            at = at.parent_path();
            atFolder = std::move(up);
            continue;
        }
        const fs::path next = at / name;
        fs::path spelt = next;
        for (const auto& r : rest) spelt /= r.first;
        if (descriptorNumberSpelt(spelt) >= 0) {
            // One of qotga's own (its input, a folder of this walk) is no descriptor given: none such.
            out.descriptor = descriptorSpelt(spelt);
            return out.descriptor >= 0 ? std::move(out) : refused(target, ENOENT);
        }
        // A folder is looked up as one (so that a folder mounted on demand
        // is mounted); anything else is looked at as itself, a link unread.
        HeldDescriptor entry(openPath(atFolder.get(), name.c_str(), O_NOFOLLOW | O_DIRECTORY));
        if (entry.get() < 0 && errno == ENOTDIR) entry = HeldDescriptor(openPath(atFolder.get(), name.c_str(), O_NOFOLLOW));
        // A folder is not made where a link names nothing (as mkdir -p refuses).
        if (entry.get() < 0 && errno == ENOENT && folders == Missing::Make && fromLink) return refused(target, EEXIST);
        if (entry.get() < 0 && errno == ENOENT && folders == Missing::Make) {
            if (::mkdirat(atFolder.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return refused(target, errno);
            entry = HeldDescriptor(openPath(atFolder.get(), name.c_str(), O_NOFOLLOW | O_DIRECTORY));
        }
        struct stat l {};
        if (entry.get() < 0 || ::fstat(entry.get(), &l) != 0) {
            if (errno != ENOENT) return refused(target, errno);
            at = next;
            last = name.string();
            noFurther = ENOENT;
            continue;
        }
        if (S_ISDIR(l.st_mode)) {
            at = next;
            atFolder = std::move(entry);
            continue;
        }
        if (!S_ISLNK(l.st_mode)) {
            at = next;
            last = name.string();
            noFurther = ENOTDIR;
            continue;
        }
        struct stat folder {};
        if (::fstat(atFolder.get(), &folder) == 0 && !mayFollow(l, folder))
            return refused(next.string() + ": another user's link in a shared folder (" + std::strerror(EACCES) + ")");
        // Read from the entry looked at, not looked up again by its name.
        char text[PATH_MAX];
        const ssize_t length = ::readlinkat(entry.get(), "", text, sizeof text);
        if (length < 0) return refused(target, errno);
        if (static_cast<std::size_t>(length) == sizeof text) return refused(target, ENAMETOOLONG);
        if (++links > 40) return refused(target, ELOOP);
        const fs::path to(std::string(text, static_cast<std::size_t>(length)));
        if (!textLeadsTo(atFolder.get(), name, at, to)) {
            // A link of /proc whose text is no path to what it opens (another
            // process's descriptor of a pipe, or of a file since removed):
            // left to the system to open, never taken as a path to make.
            out.path = spelt.string();
            return out;
        }
        const fs::path toNames = to.relative_path();
        std::deque<std::pair<fs::path, bool>> linked;
        for (const fs::path& n : toNames) linked.emplace_back(n, true);
        rest.insert(rest.begin(), linked.begin(), linked.end());
        if (to.is_absolute()) {
            at = to.root_path();
            atFolder = HeldDescriptor(openPath(AT_FDCWD, at.c_str(), O_DIRECTORY));
            if (atFolder.get() < 0) return refused(target, errno);
        }
    }
    out.path = at.string();
    if (!last.empty()) {
        out.folder = std::move(atFolder);
        out.name = last;
    }
    return out;
}

int descriptorNamed(const std::string& path) { return followOutputPath(path).descriptor; }

bool namesDescriptorNotGiven(const std::string& path) {
    const int fd = descriptorNumberSpelt(path);
    return fd >= 0 && !given(fd);
}

void noteGivenDescriptors() {
    GivenDescriptors& g = givenDescriptors();
    g.open.clear();
    if (DIR* d = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(d);
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9')
                if (const int fd = std::atoi(e->d_name); fd != own) g.open.push_back(fd);
        ::closedir(d);
    } else {
        for (int fd = 0; fd < 1024; ++fd)
            if (::fcntl(fd, F_GETFD) != -1) g.open.push_back(fd);
    }
    std::sort(g.open.begin(), g.open.end());
    g.noted = true;
}

OutputPath makeFolders(const std::string& folder) { return followOutputPath(folder, Missing::Make); }

}  // namespace qohost
