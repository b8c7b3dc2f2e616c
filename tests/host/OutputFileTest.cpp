// Both ways an output is written, an unnamed file named when complete and a
// named temporary file renamed over the target: the same outcome for a
// commit, an abandoned output and an output that may not replace a file,
// and nothing else left in the folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "CommandRunner.h"
#include "OutputFile.h"

namespace {

namespace fs = std::filesystem;

class OutputFileBothWays : public ScratchFolder {};

std::set<std::string> names(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

std::string content(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(OutputFileBothWays, CommitAbandonAndNoClobber) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed file" : "named temporary file");
        if (unnamed && !unnamedFilesIn(dir)) {
            std::printf("no unnamed files in %s\n", dir.c_str());
            continue;
        }
        const fs::path folder = dir / (unnamed ? "unnamed" : "named");
        fs::create_directories(folder);
        const std::string target = (folder / "out.png").string();
        qohost::OutputRules rules;
        rules.unnamedWherePossible = unnamed;
        const std::uint8_t bytes[] = {'n', 'e', 'w'};
        qohost::HostError error;

        // Replaced only at the commit; while it is written, a named temporary
        // file shows and an unnamed one does not.
        std::ofstream(target) << "old";
        auto out = qohost::OutputFile::open(target, {}, rules, error);
        ASSERT_TRUE(out) << qohost::describe(error);
        ASSERT_TRUE(out->write(bytes, sizeof bytes));
        EXPECT_EQ(names(folder).size(), unnamed ? 1u : 2u);
        EXPECT_EQ(content(target), "old");
        EXPECT_FALSE(out->commit());
        EXPECT_EQ(content(target), "new");
        EXPECT_EQ(names(folder), std::set<std::string>{"out.png"});

        // Abandoned: the old file stays, nothing else.
        out = qohost::OutputFile::open(target, {}, rules, error);
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->write(bytes, 2));
        out.reset();
        EXPECT_EQ(content(target), "new");
        EXPECT_EQ(names(folder), std::set<std::string>{"out.png"});

        // A file that appears while the output is written is not replaced.
        rules.noClobber = true;
        const std::string late = (folder / "late.png").string();
        out = qohost::OutputFile::open(late, {}, rules, error);
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->write(bytes, sizeof bytes));
        std::ofstream(late) << "theirs";
        const qohost::HostError e = out->commit();
        EXPECT_EQ(e.cause, qohost::Cause::OutputExists);
        EXPECT_EQ(content(late), "theirs");
        // And where nothing appears, the output takes the name.
        const std::string fresh = (folder / "fresh.png").string();
        out = qohost::OutputFile::open(fresh, {}, rules, error);
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->write(bytes, sizeof bytes));
        EXPECT_FALSE(out->commit());
        EXPECT_EQ(content(fresh), "new");
        EXPECT_EQ(names(folder), (std::set<std::string>{"out.png", "late.png", "fresh.png"}));
    }
}

}  // namespace

// The folder an output goes to is the one its path led to when it was
// opened: a folder on the way renamed and replaced by a link to another
// (an attacker's swap in a shared folder) before the commit leaves the
// other's file alone, and the output lands in the folder that was opened.
TEST_F(OutputFileBothWays, AFolderSwappedForALinkBeforeTheCommitIsNotFollowed) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed file" : "named temporary file");
        const fs::path folder = dir / (unnamed ? "unnamed" : "named");
        fs::create_directories(folder / "d");
        fs::create_directories(folder / "victim");
        std::ofstream(folder / "victim" / "out.png") << "keep";
        qohost::OutputRules rules;
        rules.unnamedWherePossible = unnamed;
        qohost::HostError error;
        auto out = qohost::OutputFile::open((folder / "d" / "out.png").string(), {}, rules, error);
        ASSERT_TRUE(out) << qohost::describe(error);
        const std::uint8_t bytes[] = {'n', 'e', 'w'};
        ASSERT_TRUE(out->write(bytes, sizeof bytes));
        fs::rename(folder / "d", folder / "moved");
        fs::create_directory_symlink(folder / "victim", folder / "d");
        EXPECT_FALSE(out->commit());
        EXPECT_EQ(content(folder / "victim" / "out.png"), "keep");
        EXPECT_EQ(names(folder / "victim"), std::set<std::string>{"out.png"});
        EXPECT_EQ(content(folder / "moved" / "out.png"), "new");
    }
}

// A new output gets the permissions any new file made there gets, both ways:
// under each umask, and in a folder whose default access list gives them.
TEST_F(OutputFileBothWays, NewOutputsAreMadeAsAnyNewFileIs) {
    const bool lists = [&] {
        fs::create_directories(dir / "listed");
        return giveDefaultAccessList(dir / "listed");
    }();
    for (const bool unnamed : {true, false})
        for (const mode_t mask : {mode_t{022}, mode_t{077}})
            for (const char* sub : {"plain", "listed"}) {
                if (std::string(sub) == "listed" && !lists) continue;
                SCOPED_TRACE(std::string(unnamed ? "unnamed, " : "named, ") + sub + ", umask " + std::to_string(mask));
                const fs::path folder = dir / sub;
                fs::create_directories(folder);
                fs::remove(folder / "out.png");
                fs::remove(folder / "touched");
                qohost::OutputRules rules;
                rules.unnamedWherePossible = unnamed;
                const mode_t saved = ::umask(mask);
                qohost::HostError error;
                auto out = qohost::OutputFile::open((folder / "out.png").string(), {}, rules, error);
                const int made = ::open((folder / "touched").c_str(), O_CREAT | O_WRONLY, 0666);
                ::umask(saved);
                ASSERT_TRUE(out) << qohost::describe(error);
                ASSERT_GE(made, 0);
                ::close(made);
                EXPECT_FALSE(out->commit());
                EXPECT_EQ(fs::status(folder / "out.png").permissions(), fs::status(folder / "touched").permissions());
            }
}

// Writes go out in whole buffers; whatever sizes they come in (below, at and
// above the buffer's size, after a partly filled buffer), the file holds the
// bytes in order.
TEST_F(OutputFileBothWays, WritesOfAnySizeKeepTheirOrder) {
    const std::string target = (dir / "sizes.png").string();
    qohost::HostError error;
    auto out = qohost::OutputFile::open(target, {}, {}, error);
    ASSERT_TRUE(out) << qohost::describe(error);
    constexpr std::size_t kBuffer = 256 * 1024;
    const std::size_t sizes[] = {1,           8,           kBuffer - 9, 1,           kBuffer,     kBuffer + 1, 3 * kBuffer + 7,
                                 kBuffer - 1, 2 * kBuffer, 5,           2 * kBuffer, 100000,      0,           12};
    std::string expected;
    std::uint32_t state = 1;
    for (const std::size_t n : sizes) {
        std::string piece(n, '\0');
        for (char& c : piece) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 23);
        ASSERT_TRUE(out->write(reinterpret_cast<const std::uint8_t*>(piece.data()), n));
        expected += piece;
    }
    EXPECT_FALSE(out->commit());
    EXPECT_TRUE(content(target) == expected) << "file of " << content(target).size() << " bytes, " << expected.size()
                                             << " written";
}

// Each signal that ends the process removes a named temporary file on the
// way out: a message to a closed pipe (SIGPIPE) as well as an interruption.
TEST_F(OutputFileBothWays, SignalsRemoveTheNamedTemporaryFile) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(signal);
        const fs::path folder = dir / ("signal" + std::to_string(signal));
        fs::create_directories(folder);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            qohost::OutputRules rules;
            rules.unnamedWherePossible = false;
            qohost::HostError error;
            auto out = qohost::OutputFile::open((folder / "out.png").string(), {}, rules, error);
            const std::uint8_t bytes[] = {1, 2, 3};
            if (!out || !out->write(bytes, 3) || names(folder).size() != 1) ::_exit(3);
            ::raise(signal);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(names(folder).empty());
    }
}
