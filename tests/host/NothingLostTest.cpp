// Nothing qotga did not create is removed or changed, and no partial PNG is
// left under a final name, whatever goes wrong.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "CommandRunner.h"
#include "PngFile.h"

namespace {

namespace fs = std::filesystem;

// Runs qotga as a separate process in scratch folders and judges it by its exit status, its
// messages and what the folders hold afterwards. The table of cases compares a snapshot taken
// before the run with one taken after it, while the signal tests look for leftover temporary files
// and for outputs that are neither the old bytes nor a whole PNG. Other tests feed it through
// pipes and a socket, or swap its input during the run. Where inputs must be told apart they
// differ in size, so that a PNG's width shows its source.
Bytes goodTga(std::uint16_t w, std::uint16_t h, std::uint32_t seed = 1) {
    TgaBuilder b;
    b.width = w;
    b.height = h;
    b.imageData = patternBytes(std::size_t{w} * h * 3, seed);
    return b.build();
}

// Returns true so that it can serve directly as a case's setup. The two pictures are 5 and 6
// pixels wide, which lets a check see which one ended up in which output.
bool sameNameInTwoFolders(const fs::path& d) {
    fs::create_directories(d / "a");
    fs::create_directories(d / "b");
    writeBytes(d / "a/x.tga", goodTga(5, 4, 1));
    writeBytes(d / "b/x.tga", goodTga(6, 3, 2));
    return true;
}

// Stands for a user's file at an output's place. It is no PNG, so an entry that still equals it
// was left alone, and one that had to be replaced but was not fails to read as a PNG.
const Bytes kPrecious = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};

// What a folder holds, links not followed: kind and content of every entry.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> s;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        // Names relative to dir, such as out/a/x.png, are what the cases list as allowed to
        // change.
        const std::string key = p.lexically_relative(dir).string();
        // The status of the link itself: a link replaced by a regular file changes from "link:" to
        // "file:" and is noticed, even if both lead to the same bytes.
        const fs::file_status st = fs::symlink_status(p);
        if (fs::is_symlink(st)) s[key] = "link:" + fs::read_symlink(p).string();
        else if (fs::is_regular_file(st)) {
            const Bytes b = readBytes(p);
            s[key] = "file:" + std::string(b.begin(), b.end());
        } else if (fs::is_directory(st)) s[key] = "dir";
        else s[key] = "other";
    }
    return s;
}

// Goes by the name alone, so it finds named temporary files only; an output that has no name yet
// never shows up in a folder listing.
bool leftoverTemp(const fs::path& dir) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().filename().string().find(".qotga-") != std::string::npos) return true;
    return false;
}

// Whether process pid has its output open in dir: a named temporary file, or
// one with no name yet (which the system shows as deleted).
bool writingOutput(pid_t pid, const fs::path& dir) {
    // The process may end, or close a descriptor, between the listing and the reading of a link.
    // Such errors count as not writing, and the caller asks again.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string to = fs::read_symlink(e.path(), ec).string();
        // The slash keeps a folder that merely begins with the same letters from matching. The
        // input lies in dir too, but its path has neither of the two marks tested below.
        if (ec || to.rfind(dir.string() + "/", 0) != 0) continue;
        const std::string deleted = " (deleted)";
        if (to.find(".qotga-") != std::string::npos ||
            (to.size() > deleted.size() && to.compare(to.size() - deleted.size(), deleted.size(), deleted) == 0))
            return true;
    }
    return false;
}

// One row of the table: setup fills an empty folder, args names the command line for it, and the
// fields after that say what the run must give. The functions take the folder as an argument
// because it exists only once the loop makes it.
struct LossCase {
    std::string name;
    std::function<bool(const fs::path&)> setup;  // false: not possible here (the reason is printed)
    std::function<std::vector<std::string>(const fs::path&)> args;
    int status;
    std::string message;             // a part of stderr
    // This permits changes and does not demand them: a listed name that is missing afterwards
    // passes. Folders may be listed as well, and for these no PNG is looked for.
    std::vector<std::string> changed;  // entries that may change: each then holds a valid PNG
    // Runs last, after the folder has been compared, so it may add files or start qotga again
    // without upsetting the comparison.
    std::function<void(const fs::path&, const CommandResult&)> check = nullptr;
};

class NothingLost : public ScratchFolder {};

TEST_F(NothingLost, WhateverGoesWrong) {
    // Root matters in both directions: only root can make device nodes, while permissions do not
    // stop root from writing into a read-only folder.
    const bool root = ::geteuid() == 0;
    auto p = [](const fs::path& d, const char* name) { return (d / name).string(); };
    const std::vector<LossCase> cases = {
        {"existing output, failing input",
         [](const fs::path& d) { writeBytes(d / "bad.tga", Bytes(300, 'x')); writeBytes(d / "out.png", kPrecious); return true; },
         [&](const fs::path& d) { return std::vector<std::string>{"convert", p(d, "bad.tga"), "-o", p(d, "out.png")}; },
         1, "not a TGA file: colour-map type 120 (TGA has 0 and 1)", {}},
        {"existing output, input whose data ends early",
         [](const fs::path& d) {
             // The packets give 128 + 20 = 148 of the 4 x 50 = 200 pixels, which is 37 whole rows.
             // The header is therefore good and the failure comes only once image data is being
             // read.
             TgaBuilder cut;
             cut.imageType = 10;
             cut.width = 4;
             cut.height = 50;
             cut.imageData = Packets().repeat(128, {1, 2, 3}).repeat(20, {4, 5, 6}).data();
             writeBytes(d / "cut.tga", cut.build());
             writeBytes(d / "cut.png", kPrecious);
             return true;
         },
         [&](const fs::path& d) { return std::vector<std::string>{"convert", p(d, "cut.tga")}; },
         1, "image data ends at row", {}},
        {"symlinked output, failing input",
         [](const fs::path& d) {
             // The letter x is 120, and the second byte of a TGA header is the colour-map type, so
             // this file is refused by its header.
             writeBytes(d / "bad.tga", Bytes(300, 'x'));
             writeBytes(d / "target.png", kPrecious);
             // The target is relative and so is resolved from the link's own folder, not from the
             // folder the test runs in.
             fs::create_symlink("target.png", d / "link.png");
             return true;
         },
         [&](const fs::path& d) { return std::vector<std::string>{"convert", p(d, "bad.tga"), "-o", p(d, "link.png")}; },
         1, "not a TGA file", {}},
        {"symlinked output, good input: the link stays, its target is replaced",
         [](const fs::path& d) {
             writeBytes(d / "good.tga", goodTga(5, 4));
             writeBytes(d / "target.png", kPrecious);
             // The link is not among the names that may change, so the snapshots must show it as
             // the same link; a PNG renamed over it would fail the case.
             fs::create_symlink("target.png", d / "link.png");
             return true;
         },
         [&](const fs::path& d) { return std::vector<std::string>{"convert", p(d, "good.tga"), "-o", p(d, "link.png")}; },
         0, "", {"target.png"}},
        {"symlinked output whose target is yet to be made: the link stays, its target is made",
         [](const fs::path& d) {
             writeBytes(d / "good.tga", goodTga(5, 4));
             // The link dangles at first: looking up what it leads to finds nothing, yet the
             // output belongs at that place.
             fs::create_symlink("target.png", d / "link.png");
             return true;
         },
         [&](const fs::path& d) { return std::vector<std::string>{"convert", p(d, "good.tga"), "-o", p(d, "link.png")}; },
         0, "", {"target.png"}},
        {"symlinked output into a folder that does not exist",
         [](const fs::path& d) {
             writeBytes(d / "good.tga", goodTga(5, 4));
             fs::create_symlink("gone/target.png", d / "link.png");
             return true;
         },
         [&](const fs::path& d) { return std::vector<std::string>{"convert", p(d, "good.tga"), "-o", p(d, "link.png")}; },
         1, "cannot create the output", {}},
        {"symlinked output that points at itself",
         [](const fs::path& d) {
             writeBytes(d / "good.tga", goodTga(5, 4));
             // Following this link never reaches an end, so the run must give up with an error
             // rather than go round for ever.
             fs::create_symlink("link.png", d / "link.png");
             return true;
         },
         [&](const fs::path& d) { return std::vector<std::string>{"convert", p(d, "good.tga"), "-o", p(d, "link.png")}; },
         1, "cannot create the output", {}},
        {"character device output, failing and good input",
         [root](const fs::path& d) {
             writeBytes(d / "bad.tga", Bytes(300, 'x'));
             if (!root) return false;
             // Device 1, 3 is the null device on Linux. The case makes its own node, so a mistake
             // that replaces the output cannot harm the system's one.
             return ::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         [&](const fs::path& d) { return std::vector<std::string>{"convert", p(d, "bad.tga"), "-o", p(d, "null")}; },
         1, "not a TGA file", {},
         [](const fs::path& d, const CommandResult&) {
             writeBytes(d / "good.tga", goodTga(5, 4));
             // The captured output goes to the parent folder, as in the main run, which keeps
             // those files out of the case's folder.
             const CommandResult again = runQotga({"convert", (d / "good.tga").string(), "-o", (d / "null").string()}, d.parent_path());
             EXPECT_EQ(again.status, 0) << again.err;
             // A device has to be written into. Had a finished file been renamed over it, a
             // regular file would stand here.
             EXPECT_TRUE(fs::is_character_file(d / "null"));
             fs::remove(d / "good.tga");
         }},
        {"a device that is full",
         [](const fs::path& d) {
             writeBytes(d / "good.tga", goodTga(64, 64));
             const std::string full = fullDevice(d);
             // The device may already have been made in d under this very name, and then a link
             // would clash with it. Otherwise the link gives /dev/full the name the arguments use;
             // the check follows links, so it holds either way.
             if (!full.empty() && full != (d / "full").string()) fs::create_symlink(full, d / "full");
             return !full.empty();
         },
         [&](const fs::path& d) { return std::vector<std::string>{"convert", p(d, "good.tga"), "-o", p(d, "full")}; },
         1, "cannot write the output: No space left on device", {},
         [](const fs::path& d, const CommandResult&) { EXPECT_TRUE(fs::is_character_file(d / "full")); }},
        {"output named like the input",
         [](const fs::path& d) { writeBytes(d / "picture.png", goodTga(5, 4)); return true; },
         [&](const fs::path& d) { return std::vector<std::string>{"convert", p(d, "picture.png")}; },
         1, "the output is the input file", {}},
        {"output a hard link to the input",
         [](const fs::path& d) {
             writeBytes(d / "a.tga", goodTga(5, 4));
             // Both names lead to one file, so comparing paths would not show that writing the
             // output destroys the input.
             fs::create_hard_link(d / "a.tga", d / "b.png");
             return true;
         },
         [&](const fs::path& d) { return std::vector<std::string>{"convert", p(d, "a.tga"), "-o", p(d, "b.png")}; },
         1, "the output is the input file", {}},
        {"read-only output folder",
         [root](const fs::path& d) {
             writeBytes(d / "good.tga", goodTga(5, 4));
             fs::create_directories(d / "ro");
             // Reading and entering stay allowed, so only the making of a new entry fails.
             fs::permissions(d / "ro", fs::perms::owner_read | fs::perms::owner_exec);
             return !root;  // permissions do not bind root
         },
         [&](const fs::path& d) { return std::vector<std::string>{"convert", p(d, "good.tga"), "-o", p(d, "ro/out.png")}; },
         1, "cannot create the output", {}},
        {"batch whose inputs share a name",
         sameNameInTwoFolders,
         [&](const fs::path& d) { return std::vector<std::string>{"convert", "-o", p(d, "out"), p(d, "a/x.tga"), p(d, "b/x.tga")}; },
         2, "a/x.tga, ", {"out"},
         [](const fs::path& d, const CommandResult&) { EXPECT_FALSE(fs::exists(d / "out/x.png")); }},
        {"the same file twice",
         [](const fs::path& d) { writeBytes(d / "x.tga", goodTga(5, 4)); return true; },
         [&](const fs::path& d) { return std::vector<std::string>{"convert", "-o", p(d, "out"), p(d, "x.tga"), p(d, "x.tga")}; },
         2, "x.tga (the same file given twice)", {"out"}},
        {"batch whose inputs share a name, with --tree",
         sameNameInTwoFolders,
         [&](const fs::path& d) {
             return std::vector<std::string>{"convert", "--tree", "-j", "2", "-o", p(d, "out"), p(d, "a/x.tga"), p(d, "b/x.tga")};
         },
         0, "converted 2 of 2 files, 0 failed", {"out", "out/a", "out/b", "out/a/x.png", "out/b/x.png"},
         [](const fs::path& d, const CommandResult&) {
             // Widths 5 and 6 prove that neither picture was written twice nor put in the other's
             // folder.
             EXPECT_EQ(readPngFile(d / "out/a/x.png").width, 5u);
             EXPECT_EQ(readPngFile(d / "out/b/x.png").width, 6u);
         }},
        {"a folder as input",
         [](const fs::path& d) {
             fs::create_directories(d / "in/sub");
             writeBytes(d / "in/x.tga", goodTga(5, 4, 1));
             // The extension in capitals must be found as well, and notes.txt must not be counted:
             // the message expected is 2 of 2.
             writeBytes(d / "in/sub/x.TGA", goodTga(6, 3, 2));
             writeBytes(d / "in/notes.txt", kPrecious);
             return true;
         },
         [&](const fs::path& d) { return std::vector<std::string>{"convert", "-o", p(d, "out"), p(d, "in")}; },
         0, "converted 2 of 2 files", {"out", "out/sub", "out/x.png", "out/sub/x.png"}},
        {"batch with one bad file among existing PNGs",
         [](const fs::path& d) {
             fs::create_directories(d / "out");
             writeBytes(d / "good.tga", goodTga(5, 4));
             writeBytes(d / "bad.tga", Bytes(300, 'x'));
             // This is the name bad.tga would be given, so the failed conversion must leave it as
             // it was. The file other.png belongs to no input at all.
             writeBytes(d / "out/bad.png", kPrecious);
             writeBytes(d / "out/other.png", kPrecious);
             return true;
         },
         [&](const fs::path& d) { return std::vector<std::string>{"convert", "-o", p(d, "out"), p(d, "good.tga"), p(d, "bad.tga")}; },
         1, "converted 1 of 2 files, 1 failed", {"out/good.png"}},
        {"--no-clobber",
         [](const fs::path& d) {
             writeBytes(d / "good.tga", goodTga(5, 4));
             writeBytes(d / "new.tga", goodTga(5, 4));
             fs::create_directories(d / "out");
             // Only good.tga finds its output present, hence one skipped and one converted, and a
             // skipped file does not make the exit status a failure.
             writeBytes(d / "out/good.png", kPrecious);
             return true;
         },
         [&](const fs::path& d) { return std::vector<std::string>{"convert", "-n", "-o", p(d, "out"), p(d, "good.tga"), p(d, "new.tga")}; },
         0, "converted 1 of 2 files, 0 failed, 1 skipped", {"out/new.png"}},
        {"output name as long as a folder entry allows: its temporary file's name fits too",
         [](const fs::path& d) { writeBytes(d / (std::string(250, 'n') + ".tga"), goodTga(5, 4)); return true; },
         [&](const fs::path& d) { return std::vector<std::string>{"convert", (d / (std::string(250, 'n') + ".tga")).string()}; },
         0, "", {std::string(250, 'n') + ".png"}},
        {"standard output",
         [](const fs::path& d) { writeBytes(d / "good.tga", goodTga(5, 4)); return true; },
         [&](const fs::path& d) { return std::vector<std::string>{"convert", p(d, "good.tga"), "-o", "-"}; },
         0, "", {},
         [](const fs::path&, const CommandResult& r) {
             // The bytes were captured from standard output, so any message mixed into them would
             // break the PNG.
             const PngFile png = readPngBytes(Bytes(r.out.begin(), r.out.end()));
             EXPECT_TRUE(png.read) << png.error;
             EXPECT_EQ(png.width, 5u);
         }},
    };
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path d = dir / "case";
        fs::create_directories(d);
        if (!c.setup(d)) {
            std::printf("case \"%s\" not run: not possible as this user here\n", c.name.c_str());
        } else {
            // Taken after setup and before the run, so that every difference comes from qotga. Its
            // captured output goes to dir, one level above d, and is not part of the snapshot.
            const auto before = snapshot(d);
            const CommandResult r = runQotga(c.args(d), dir);
            EXPECT_EQ(r.status, c.status) << r.err;
            // An empty message is found at position 0, so cases without one pass here whatever was
            // printed.
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            const auto after = snapshot(d);
            for (const auto& [name, content] : before) {
                if (std::find(c.changed.begin(), c.changed.end(), name) != c.changed.end()) continue;
                // Must stop the test when the name is missing, since at() on the next line would
                // throw.
                ASSERT_TRUE(after.count(name)) << name << " was removed";
                EXPECT_TRUE(after.at(name) == content) << name << " was changed";
            }
            for (const auto& [name, content] : after) {
                // Entries that were there before and may not change were dealt with in the loop
                // above. What remains is either new or listed, and a new one that is not listed
                // fails.
                if (before.count(name) && std::find(c.changed.begin(), c.changed.end(), name) == c.changed.end()) continue;
                EXPECT_NE(std::find(c.changed.begin(), c.changed.end(), name), c.changed.end()) << name << " appeared";
                // Only regular files carry this prefix; folders and links that were allowed to
                // appear are not read as pictures.
                if (content.rfind("file:", 0) == 0) {
                    EXPECT_TRUE(readPngFile(d / name).read) << name << " is not a whole PNG";
                }
            }
            EXPECT_FALSE(leftoverTemp(d));
            if (c.check) c.check(d, r);
        }
        std::error_code ec;
        // The case with a read-only folder took away the owner's right to write, which removing a
        // folder's contents needs. Errors are ignored here because this is only tidying.
        for (const auto& e : fs::recursive_directory_iterator(d, ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(d);
    }
}

// A large conversion stopped by SIGTERM: the process dies of the signal and
// leaves neither its output nor its temporary file. Where the output has no
// name until it is complete, not even SIGKILL leaves anything behind.
TEST_F(NothingLost, StoppedByASignal) {
    TgaBuilder b;
    // 3000 x 3000 pixels of 3 bytes are 27,000,000 bytes, which together with level 9 keeps the
    // conversion going long enough to be caught in the middle.
    b.width = b.height = 3000;
    b.imageData = patternBytes(std::size_t{3000} * 3000 * 3, 9);
    writeBytes(dir / "large.tga", b.build());
    // This is the name the output gets by default, so each run would replace it if it were allowed
    // to finish.
    writeBytes(dir / "large.png", kPrecious);
    std::vector<int> signals = {SIGTERM, SIGINT, SIGHUP};
    // SIGKILL cannot be caught, so no clean-up code runs. Only a file without a name disappears by
    // itself when the process ends.
    if (unnamedFilesIn(dir)) signals.push_back(SIGKILL);
    else std::printf("no unnamed files in %s: SIGKILL not tried\n", dir.c_str());
    for (int signal : signals) {
        SCOPED_TRACE(signal);
        const pid_t pid = startQotga({"convert", "--level", "9", (dir / "large.tga").string()}, dir);
        ASSERT_GT(pid, 0);
        // Wait until it writes its output, then stop it.
        bool started = false;
        // Polls up to 2000 times with a pause of 1 ms, so the wait ends after some seconds even if
        // the output never shows up.
        for (int i = 0; i < 2000 && !started; ++i) {
            started = writingOutput(pid, dir);
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(started);
        ::kill(pid, signal);
        const CommandResult r = waitQotga(pid, dir);
        // The process must be reported as killed by the signal, not as having exited with a
        // status, so that whoever started it can see why it ended.
        EXPECT_EQ(r.signal, signal) << r.err;
        EXPECT_FALSE(leftoverTemp(dir));
        EXPECT_EQ(readBytes(dir / "large.png"), kPrecious);
    }
}

// Many workers making outputs side by side, half of them over existing
// files, stopped at any moment: no temporary file is left, and every output
// is the old file or a whole new PNG.
TEST_F(NothingLost, BatchStoppedByASignalAtAnyMoment) {
    const auto name = [](int i, const char* extension) {
        std::string n = "f";
        n.append(std::to_string(i)).append(extension);
        return n;
    };
    fs::create_directories(dir / "in");
    writeBytes(dir / "in" / "f0.tga", goodTga(40, 30));
    // 400 names for one file: the batch gets plenty of work without 400 copies on the disk.
    for (int i = 1; i < 400; ++i) fs::create_hard_link(dir / "in" / "f0.tga", dir / "in" / name(i, ".tga"));
    // A fixed seed repeats the same delays in each run of the test, though the point they hit
    // still depends on the machine.
    std::mt19937 rng(5);
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const fs::path out = dir / ("out" + std::to_string(round));
        fs::create_directories(out);
        // Steps by two, so 200 of the 400 outputs already exist and the others are new.
        for (int i = 0; i < 400; i += 2) writeBytes(out / name(i, ".png"), kPrecious);
        const pid_t pid = startQotga({"convert", "-j", "8", "--quiet", "-o", out.string(), (dir / "in").string()}, dir);
        ASSERT_GT(pid, 0);
        // Waits from 5 to just under 65 ms, so that the signals fall at different stages from
        // round to round.
        std::this_thread::sleep_for(std::chrono::microseconds(5000 + rng() % 60000));
        ::kill(pid, signals[round % 3]);
        // The result is not examined, as the batch may have finished before the signal. Until this
        // wait the process id stays reserved, so the signal cannot reach another process.
        waitQotga(pid, dir);
        EXPECT_FALSE(leftoverTemp(out));
        for (const auto& e : fs::directory_iterator(out)) {
            if (readBytes(e.path()) != kPrecious) {
                // All inputs are the same 40-pixel-wide picture, so one width fits every new
                // output; a cut-off file would not give it.
                EXPECT_EQ(readPngFile(e.path()).width, 40u) << e.path();
            }
        }
    }
}

TEST_F(NothingLost, StandardInputAndPipes) {
    writeBytes(dir / "good.tga", goodTga(7, 3));
    const CommandResult r = runQotga({"convert", "-", "-o", (dir / "from-stdin.png").string()}, dir, (dir / "good.tga").string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readPngFile(dir / "from-stdin.png").width, 7u);
    ASSERT_EQ(::mkfifo((dir / "pipe.tga").c_str(), 0600), 0);
    // Opening a pipe for writing blocks until a reader opens it, so the writer needs a thread of
    // its own while qotga runs.
    std::thread writer([&] { writeBytes(dir / "pipe.tga", goodTga(9, 2)); });
    const CommandResult piped = runQotga({"convert", (dir / "pipe.tga").string(), "-o", (dir / "from-pipe.png").string()}, dir);
    writer.join();
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(readPngFile(dir / "from-pipe.png").width, 9u);

    // One socket as standard input and output (a service started on a
    // connection): read to its end, it is written, not taken for the input file.
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(sv[1], 0), ::dup2(sv[1], 1);
        ::close(sv[0]), ::close(sv[1]);
        ::setenv("QOTGA_MODULE", QOTGA_MODULE_FILE, 1);
        ::execl(QOTGA_BINARY, QOTGA_BINARY, "convert", "-", "-o", "-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(sv[1]);
    const Bytes tga = goodTga(5, 4);
    // The file is a few dozen bytes of pixels and a header, so it fits the socket's buffer and the
    // write need not wait for the child. The shutdown that follows gives qotga its end of input
    // but leaves the other direction open for the PNG.
    ASSERT_EQ(::write(sv[0], tga.data(), tga.size()), static_cast<ssize_t>(tga.size()));
    ::shutdown(sv[0], SHUT_WR);
    Bytes png;
    std::uint8_t buffer[4096];
    // Reads until the child's end is closed. The parent closed its own copy of that end earlier;
    // with it open, this loop would never finish.
    for (ssize_t n; (n = ::read(sv[0], buffer, sizeof buffer)) > 0;) png.insert(png.end(), buffer, buffer + n);
    ::close(sv[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // A PNG starts with a signature of 8 bytes, whose second byte is the letter P.
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
}

// Pipes left non-blocking by whoever started qotga (some job runners do):
// a full output pipe and an input not written yet are waited for, not failed.
TEST_F(NothingLost, NonBlockingPipesAreWaitedFor) {
    // 300 x 200 x 3 = 180,000 bytes, more than a Linux pipe holds by default (65,536), so the
    // input cannot be handed over in one go.
    const Bytes tga = goodTga(300, 200);
    writeBytes(dir / "in.tga", tga);
    const CommandResult whole = runQotga({"convert", (dir / "in.tga").string(), "-o", (dir / "whole.png").string()}, dir);
    ASSERT_EQ(whole.status, 0) << whole.err;
    int out[2], in[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(in), 0);
    // Only the two ends qotga will use are changed; the test's own ends still block. The flag
    // belongs to the open pipe end and not to the descriptor number, so it survives dup2 and exec.
    for (const int fd : {out[1], in[0]}) ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(in[0], 0), ::dup2(out[1], 1);
        // A copy of in[1] left open in the child would keep its own standard input from ever
        // reaching its end.
        for (const int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
        ::setenv("QOTGA_MODULE", QOTGA_MODULE_FILE, 1);
        ::execl(QOTGA_BINARY, QOTGA_BINARY, "convert", "-", "-o", "-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]), ::close(out[1]);
    // A qotga that gave up would close its input: the feeder then fails its write, not the test.
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    // The input comes late, the output is read late: both sides find their pipe not ready.
    std::thread feeder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (std::size_t done = 0; done < tga.size();) {
            // A write to a pipe may take only part of the bytes, so the loop carries on from where
            // the last one stopped.
            const ssize_t n = ::write(in[1], tga.data() + done, tga.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(in[1]);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Bytes png;
    std::uint8_t buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) png.insert(png.end(), buffer, buffer + n);
    ::close(out[0]);
    feeder.join();
    ::signal(SIGPIPE, previous);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Byte for byte the same as the conversion from file to file: a wait in the middle must
    // neither lose nor repeat anything.
    EXPECT_EQ(png, readBytes(dir / "whole.png"));
}

}  // namespace

namespace {

// Makes the counterpart to goodTga for the swapping test: run-length packed, 32 bits a pixel, and
// with descriptor 0x08, which declares 8 alpha bits and leaves the origin bits at zero, meaning
// bottom left.
Bytes bottomFirstRunLength(std::uint16_t w, std::uint16_t h, std::uint32_t seed) {
    TgaBuilder b;
    b.imageType = 10;
    b.pixelDepth = 32;
    b.descriptor = 0x08;
    b.width = w;
    b.height = h;
    Bytes pixels = patternBytes(std::size_t{w} * h * 4, seed);
    // Copies each even pixel over the one after it, bytes 0 to 3 onto 4 to 7 and so on, so that
    // the noise holds runs for the encoder to pack.
    for (std::size_t i = 0; i + 8 <= pixels.size(); i += 8) std::copy_n(&pixels[i], 4, &pixels[i + 4]);
    b.imageData = encodeRunLength(pixels, 4, Packing::Greedy);
    return b.build();
}

// A file renamed over by another, again and again, while qotga converts it:
// every run converts one of the two files whole, or fails with a reason.
TEST_F(NothingLost, InputReplacedWhileConverting) {
    // Different in every fact the host reads itself: size, depth, row order,
    // direction.
    Bytes mirrored = goodTga(50, 420, 2);
    // Byte 17 is the image descriptor; bits 4 and 5, together 0x30, put the first pixel at the top
    // right.
    mirrored[17] = 0x30;
    const Bytes files[2] = {bottomFirstRunLength(300, 200, 1), mirrored};
    PngFile expected[2];
    for (int i = 0; i < 2; ++i) {
        writeBytes(dir / ("stable" + std::to_string(i) + ".tga"), files[i]);
        ASSERT_EQ(runQotga({"convert", (dir / ("stable" + std::to_string(i) + ".tga")).string()}, dir).status, 0);
        // The references come from the same program while nothing is being swapped, so a later
        // difference can only come from the swapping.
        expected[i] = readPngFile(dir / ("stable" + std::to_string(i) + ".png"));
        ASSERT_TRUE(expected[i].read);
    }
    const fs::path input = dir / "input.tga";
    writeBytes(input, files[0]);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (unsigned n = 0; !stop; ++n) {
            const fs::path next = dir / "next.tga";
            // The rename uses up the name next.tga, while the stable file lives on under its own.
            // Alternating matters: renaming one link of a file over another link of the same file
            // does nothing and would leave next.tga in the way of the next round.
            fs::create_hard_link(dir / ("stable" + std::to_string(n % 2) + ".tga"), next);
            // A rename replaces the name in one step, so input.tga exists at each moment and is
            // one of the two files whole.
            fs::rename(next, input);
        }
    });
    int converted[2] = {0, 0}, failed = 0;
    for (int run = 0; run < 40; ++run) {
        const CommandResult r = runQotga({"convert", input.string(), "-o", (dir / "out.png").string()}, dir);
        if (r.status == 0) {
            const PngFile png = readPngFile(dir / "out.png");
            ASSERT_TRUE(png.read) << png.error;
            // The widths are 300 and 50. A picture mixed from both files would take one of these
            // sizes and then fail the comparison of pixels.
            const int which = png.width == expected[0].width ? 0 : 1;
            EXPECT_EQ(png.pixels, expected[which].pixels) << "run " << run;
            ++converted[which];
        } else {
            EXPECT_EQ(r.status, 1) << r.err;
            // A failure is allowed, but it has to be an ordinary one: status 1 and a message that
            // starts with the input's name.
            EXPECT_EQ(r.err.rfind(input.string() + ": ", 0), 0u) << r.err;
            ++failed;
        }
    }
    stop = true;
    swapper.join();
    std::printf("converted %d and %d times, failed %d times\n", converted[0], converted[1], failed);
    // Without this, a program that failed in all 40 runs would pass.
    EXPECT_GT(converted[0] + converted[1], 0);
}

}  // namespace
