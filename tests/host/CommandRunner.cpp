/*
 * Starts the qotga binary as a child process and gathers its exit status, signal and output
 * through stdout.txt and stderr.txt in a scratch folder. Starting and waiting are separate steps,
 * so a test can act while the child runs; runQotga joins the two. The other helpers read and write
 * whole files, probe what the system offers, and give a test a folder named after it.
 */
#include "CommandRunner.h"

#include "ScratchPath.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;

// QOTGA_TEST_LAUNCHER, words that run qotga under another program (e.g.
// "qemu-x86_64 -cpu Nehalem", to test the code paths of another processor).
std::vector<std::string> launcher() {
    std::vector<std::string> words;
    const char* l = std::getenv("QOTGA_TEST_LAUNCHER");
    // Splits on whitespace only, so quotes can't keep a word with a space together. An unset
    // variable yields no words.
    std::istringstream in(l != nullptr ? l : "");
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

pid_t startQotga(const std::vector<std::string>& args, const fs::path& scratch, const std::string& stdinPath) {
    std::vector<std::string> argv = launcher();
    argv.push_back(QOTGA_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // These pointers lead into argv's own strings, so argv must not change between here and the
    // spawn.
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env = {std::string("QOTGA_MODULE=") + QOTGA_MODULE_FILE};
    // Dropping an inherited QOTGA_MODULE leaves the child just the value set above.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("QOTGA_MODULE=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> cenv;
    for (std::string& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (scratch / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (scratch / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // The PATH search lets a launcher be a bare program name. Failure is the returned error
    // number, and pid is then reset to -1 for waitQotga to recognise.
    if (posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

CommandResult waitQotga(pid_t pid, const fs::path& scratch) {
    CommandResult r;
    int raw = 0;
    // A failed start must not reach waitpid, where -1 would mean any child.
    if (pid > 0 && waitpid(pid, &raw, 0) == pid) {
        if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
        if (WIFSIGNALED(raw)) r.signal = WTERMSIG(raw);
    }
    // Read after the wait, when the child has finished writing.
    const Bytes out = readBytes(scratch / "stdout.txt"), err = readBytes(scratch / "stderr.txt");
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    return r;
}

CommandResult runQotga(const std::vector<std::string>& args, const fs::path& scratch, const std::string& stdinPath) {
    return waitQotga(startQotga(args, scratch, stdinPath), scratch);
}

Bytes readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& p, const Bytes& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool unnamedFilesIn(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    // An unnamed file can be linked to a name through this folder, so both must be usable.
    return ::access("/proc/self/fd", X_OK) == 0;
}

std::string fullDevice(const fs::path& dir) {
    if (::geteuid() == 0) {
        const fs::path node = dir / "full";
        return ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0 ? node.string() : "";
    }
    return fs::is_character_file("/dev/full") ? "/dev/full" : "";
}

void ScratchFolder::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // Parameterized tests have slashes in their names: "A/B" and "C/0" give "A_B_C_0", one folder
    // instead of nested ones.
    for (char& c : name)
        if (c == '/') c = '_';
    dir = scratchPath(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
}

void ScratchFolder::TearDown() {
    std::error_code ec;
    // A test may have removed the owner's rights, which would block deletion. Errors go to ec
    // instead of throwing.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
}

bool giveDefaultAccessList(const std::filesystem::path& folder) {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    // user::rw-, user:1000:rw-, group::r--, mask::rw-, other::r--
    const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 6, 1000}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 4, ~0u}};
    // A 4-byte header and five 8-byte entries make 44 bytes, little-endian on any host: id 1000
    // becomes E8 03 00 00. Entries without a named user carry ~0u as id.
    std::string acl(4, '\0');
    acl[0] = 2;  // version
    for (const Entry& e : entries) {
        const std::uint8_t b[8] = {static_cast<std::uint8_t>(e.tag), 0, static_cast<std::uint8_t>(e.perm), 0,
                                   static_cast<std::uint8_t>(e.id), static_cast<std::uint8_t>(e.id >> 8),
                                   static_cast<std::uint8_t>(e.id >> 16), static_cast<std::uint8_t>(e.id >> 24)};
        acl.append(reinterpret_cast<const char*>(b), 8);
    }
    return ::setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) == 0;
}
