// qotga end to end: the command as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "CommandRunner.h"
#include "JsonReader.h"
#include "ScratchPath.h"
#include "support/TgaBuilder.h"

namespace {

namespace fs = std::filesystem;

struct CommandResult {
    int status = -1;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Qotga : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratchPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The shell's words that start this build's qotga on its module, through
    // asUser (a command such as setpriv) where given.
    static std::string qotgaCommand(const std::string& asUser = "") {
        return std::string("QOTGA_MODULE='") + QOTGA_MODULE_FILE + "' " + asUser + "'" + QOTGA_BINARY + "' ";
    }
    // A shell command line's exit status, -1 where it did not exit.
    static int shell(const std::string& command) {
        const int raw = std::system(command.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    CommandResult run(const std::string& args, const std::string& environment = "") {
        CommandResult r;
        r.status = shell(environment + qotgaCommand() + args + " >'" + (dir / "out.txt").string() + "' 2>'" +
                         (dir / "err.txt").string() + "'");
        r.out = slurp(dir / "out.txt");
        r.err = slurp(dir / "err.txt");
        return r;
    }
    std::string write(const std::string& name, const Bytes& bytes) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    fs::path dir;
};

Bytes goodFile(std::uint16_t w, std::uint16_t h) {
    TgaBuilder b;
    b.width = w;
    b.height = h;
    b.imageData = patternBytes(std::size_t{w} * h * 3, w);
    return b.build();
}

TEST_F(Qotga, UsageErrorsExitTwo) {
    for (const char* args : {"", "frobnicate x.tga", "info", "convert --level 12 x.tga", "info --bogus x.tga", "convert -j -1 x.tga"})
        EXPECT_EQ(run(args).status, 2) << args;
    // A value given to an option that takes none, and an unknown option with one.
    EXPECT_NE(run("info --json=1 x.tga").err.find("--json takes no value"), std::string::npos);
    const CommandResult bogus = run("info --bogus=1 x.tga");
    EXPECT_EQ(bogus.status, 2);
    EXPECT_NE(bogus.err.find("unknown option --bogus"), std::string::npos) << bogus.err;
    EXPECT_EQ(run("--help").status, 0);
    const CommandResult v = run("--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_NE(v.out.find("qotga "), std::string::npos);
    const CommandResult m = run("--module /nonexistent/vorodid70.so info x.tga");
    EXPECT_EQ(m.status, 2);
    EXPECT_NE(m.err.find("module not found: /nonexistent/vorodid70.so"), std::string::npos);
    const CommandResult notModule = run("--module '" + write("fake.so", Bytes(100, 1)) + "' info x.tga");
    EXPECT_EQ(notModule.status, 2);
    EXPECT_NE(notModule.err.find("cannot load module"), std::string::npos);
    // A second -o would silently win over the first.
    EXPECT_NE(run("convert x.tga -o a.png -o b.png").err.find("-o given twice"), std::string::npos);
    // Options that ask for what cannot be given say so rather than a generic line, or nothing.
    const std::vector<std::pair<std::string, std::string>> misused = {
        {"convert --memory 8589934593G x.tga", "--memory 8589934593G is too large"},
        {"convert --memory 99999999999999999999999 x.tga", "is too large"},
        {"convert --memory 12Q x.tga", "--memory needs a size"},
        {"check --alpha opaque --keep-zero-alpha x.tga", "--keep-zero-alpha keeps alpha that --alpha opaque drops"},
    };
    for (const auto& [args, words] : misused) {
        const CommandResult r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find(words), std::string::npos) << args << ": " << r.err;
    }
    // The largest size and --keep-zero-alpha with keep are taken: the missing input is what fails.
    EXPECT_EQ(run("convert --memory 8589934592G --alpha keep --keep-zero-alpha x.tga").status, 1);
    // A module named without a folder is the file in the current folder, as any path is.
    fs::copy_file(QOTGA_MODULE_FILE, dir / "local-module.so");
    EXPECT_EQ(shell("cd '" + dir.string() + "' && '" + QOTGA_BINARY + "' --module local-module.so --version >/dev/null 2>&1"), 0);
    // What was typed reaches the terminal escaped, as file names do elsewhere.
    const CommandResult escaped = run("\"$(printf 'x\\033[2Jy')\" x.tga");
    EXPECT_EQ(escaped.status, 2);
    EXPECT_NE(escaped.err.find("unknown command x\\x1b[2Jy"), std::string::npos) << escaped.err;
    EXPECT_EQ(escaped.err.find('\033'), std::string::npos);
    const CommandResult module = run("--module \"$(printf '/m\033[31m.so')\" info x.tga");
    EXPECT_EQ(module.status, 2);
    EXPECT_NE(module.err.find("module not found: /m\\x1b[31m.so"), std::string::npos) << module.err;
    // A file as -o DIR, with a slash or without; --tree for one file without -o.
    const std::string tga = write("u.tga", goodFile(2, 2)), file = write("plain", Bytes{'x'});
    for (const std::string& out : {file, file + "/"}) {
        const CommandResult r = run("convert -o '" + out + "' '" + tga + "' '" + tga + "'");
        EXPECT_EQ(r.status, 2) << out;
        EXPECT_NE(r.err.find("-o " + file + " is not a directory"), std::string::npos) << r.err;
    }
    EXPECT_NE(run("convert --tree '" + tga + "'").err.find("--tree needs -o DIR"), std::string::npos);
}

// -o "$OUT" with OUT unset: a usage error, not the PNG next to the input
// written over what is there.
TEST_F(Qotga, EmptyOutputNameIsAUsageError) {
    const std::string in = write("in.tga", goodFile(4, 3));
    write("in.png", Bytes{'k', 'e', 'e', 'p'});
    const CommandResult r = run("convert '" + in + "' -o ''");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("-o needs a path"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "in.png"), "keep");
}

TEST_F(Qotga, BadInputsNameTheFileAndTheReason) {
    const std::string missing = (dir / "missing.tga").string();
    CommandResult r = run("info '" + missing + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(missing + ": cannot read it: No such file or directory"), std::string::npos) << r.err;
    // A bad file found in a folder given is named by its path under it.
    fs::create_directories(dir / "sub");
    const std::string broken = write("sub/broken.tga", Bytes(5, 0));
    r = run("info '" + (dir / "sub").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(broken + ": not a TGA file: shorter than the 18-byte TGA header"), std::string::npos) << r.err;
    const std::string text = write("notes.tga", Bytes(300, 'x'));
    r = run("convert '" + text + "' -o '" + (dir / "n.png").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(text + ": not a TGA file: colour-map type 120 (TGA has 0 and 1)"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "n.png"));

    TgaBuilder cut;
    cut.imageType = 10;
    cut.width = 4;
    cut.height = 50;
    cut.imageData = Packets().repeat(128, {1, 2, 3}).repeat(20, {4, 5, 6}).data();
    const std::string truncated = write("cut.tga", cut.build());
    r = run("convert '" + truncated + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the file is cut short: image data ends at row 37 of 50"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "cut.png"));

    // The largest image stored bottom row first, in a few bytes: it fails at
    // its first row without first setting aside memory for all of them.
    TgaBuilder huge;
    huge.imageType = 10;
    huge.descriptor = 0x00;
    huge.width = huge.height = 65535;
    huge.imageData = Packets().repeat(128, {1, 2, 3}).data();
    r = run("convert '" + write("huge.tga", huge.build()) + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("image data ends at row 0 of 65535"), std::string::npos) << r.err;

    const std::string plain = write("plain.tga", goodFile(3, 3));
    r = run("convert --stamp '" + plain + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the file has no postage stamp"), std::string::npos) << r.err;
}

// check reads as convert does and writes nothing: the same exit status and
// the same reason for every input, and no file anywhere.
TEST_F(Qotga, CheckFailsWhereConvertFailsAndWritesNothing) {
    TgaBuilder cut;  // bottom row first, run-length, ends at row 37 of 50
    cut.imageType = 10, cut.descriptor = 0x00, cut.width = 4, cut.height = 50;
    cut.imageData = Packets().repeat(128, {1, 2, 3}).repeat(20, {4, 5, 6}).data();
    TgaBuilder bottomRle = cut;
    bottomRle.imageData = Packets().repeat(128, {1, 2, 3}).repeat(72, {4, 5, 6}).data();
    struct Case {
        std::string name;
        Bytes bytes;  // empty: no such file
        std::string options;
    };
    const std::vector<Case> cases = {{"good.tga", goodFile(9, 7), ""},
                                     {"bottom.tga", bottomRle.build(), ""},
                                     {"cut.tga", cut.build(), ""},
                                     {"notes.tga", Bytes(300, 'x'), ""},
                                     {"missing.tga", {}, ""},
                                     {"nostamp.tga", goodFile(3, 3), "--stamp "}};
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = (dir / "in" / c.name).string();
        if (!c.bytes.empty()) write("in/" + c.name, c.bytes);
        const CommandResult converted = run("convert " + c.options + "'" + in + "' -o '" + (dir / "out" / "x.png").string() + "'");
        fs::remove(dir / "out" / "x.png");
        const CommandResult checked = run("check --time " + c.options + "'" + in + "'");
        EXPECT_EQ(checked.status, converted.status);
        EXPECT_EQ(checked.err, converted.err);
        if (converted.status == 0) {
            EXPECT_NE(checked.out.find(in + ": " + std::to_string(c.bytes[12]) + " x " + std::to_string(c.bytes[14]) + ", "),
                      std::string::npos) << checked.out;
            EXPECT_NE(checked.out.find(" Mpx/s\n"), std::string::npos) << checked.out;
        } else {
            EXPECT_EQ(checked.out, "");
        }
    }
    // Several at once: one status for all, a summary, and still nothing written.
    std::string all;
    for (const Case& c : cases) all += " '" + (dir / "in" / c.name).string() + "'";
    const CommandResult r = run("check" + all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("checked 6 files, 3 failed"), std::string::npos) << r.err;
    EXPECT_EQ(run("check '" + (dir / "in" / "good.tga").string() + "' '" + (dir / "in" / "bottom.tga").string() + "' --quiet").err, "");
    std::size_t entries = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) entries += e.path().extension() != ".txt";
    EXPECT_EQ(entries, 2u + cases.size() - 1);  // the two folders and the inputs
    for (const char* misplaced : {"check --level 2 x.tga", "check -o y.png x.tga", "check --json x.tga", "convert --time x.tga"})
        EXPECT_EQ(run(misplaced).status, 2) << misplaced;
}

TEST_F(Qotga, BatchConvertsTheGoodFilesAndReportsTheBadOne) {
    std::string files;
    for (int i = 0; i < 5; ++i) files += " '" + write("good" + std::to_string(i) + ".tga", goodFile(8 + i, 5)) + "'";
    files += " '" + write("bad.tga", Bytes(10, 0)) + "'";
    const CommandResult r = run("convert -j 3 -o '" + (dir / "out").string() + "'" + files);
    EXPECT_EQ(r.status, 1);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(fs::exists(dir / "out" / ("good" + std::to_string(i) + ".png"))) << i;
    EXPECT_FALSE(fs::exists(dir / "out" / "bad.png"));
    EXPECT_NE(r.err.find("bad.tga: not a TGA file: shorter than the 18-byte TGA header"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("converted 5 of 6 files, 1 failed"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos);  // no progress bar when stderr is not a terminal
    const std::string png = slurp(dir / "out" / "good0.png");
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

// On a terminal the bar shows before the first file is done (a batch of
// slow files would show nothing), and ends with its line.
TEST_F(Qotga, ProgressShowsFromTheStart) {
    fs::create_directories(dir / "in");
    for (int i = 0; i < 3; ++i) write("in/p" + std::to_string(i) + ".tga", goodFile(3, 2));
    const int status = shell("script -qec \"" + qotgaCommand() + "convert -j 1 -o '" + (dir / "out").string() + "' '" +
                             (dir / "in").string() + "'\" /dev/null >'" + (dir / "tty.txt").string() + "' 2>&1");
    if (status == 127) GTEST_SKIP() << "no script(1) here";
    EXPECT_EQ(status, 0);
    const std::string tty = slurp(dir / "tty.txt");
    EXPECT_EQ(tty.rfind("\r[", 0), 0u) << tty;
    EXPECT_NE(tty.find("] 0/3\r["), std::string::npos) << tty;
    EXPECT_NE(tty.find("] 3/3"), std::string::npos) << tty;
}

// A batch stopped by a signal clears its bar, so that the shell's prompt
// does not follow it on its line. The second input is a FIFO that nothing
// writes: the batch waits there with its bar shown.
TEST_F(Qotga, AStoppedBatchClearsItsBar) {
    const std::string a = write("a.tga", goodFile(3, 2)), fifo = (dir / "b.tga").string(), pid = (dir / "pid").string(),
                      tty = (dir / "tty.txt").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // SIGTERM: a shell that is not interactive starts its background jobs with SIGINT ignored.
    const std::string inner = "echo \\$\\$ >'" + pid + "'; export QOTGA_MODULE='" + QOTGA_MODULE_FILE + "'; exec '" +
                              QOTGA_BINARY + "' convert -j 1 -o '" + (dir / "out").string() + "' '" + a + "' '" + fifo + "'";
    const int status = shell("command -v script >/dev/null || exit 127; script -qec \"" + inner + "\" /dev/null >'" + tty +
                             "' 2>&1 & for i in $(seq 400); do grep -q '] 1/2' '" + tty +
                             "' 2>/dev/null && break; sleep 0.05; done; kill -TERM $(cat '" + pid + "'); for i in $(seq 100); do kill -0 $(cat '" + pid +
                             "') 2>/dev/null || break; sleep 0.05; done; kill -KILL $(cat '" + pid + "') 2>/dev/null; wait");
    if (status == 127) GTEST_SKIP() << "no script(1) here";
    const std::string shown = slurp(dir / "tty.txt");
    ASSERT_NE(shown.find("] 1/2"), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.rfind('\r')), "\r\033[K") << shown;
    EXPECT_TRUE(fs::exists(dir / "out" / "a.png"));
}

// With several workers, the others keep finishing files while the handler
// runs: none of them may draw the bar again once it has been cleared. A batch
// of small files redraws the bar all the time; it is stopped 16 times at
// moments its bar shows (one stop is not certain to meet the race),
// and the terminal's last bar must come before the clear.
TEST_F(Qotga, NoWorkerRedrawsTheBarAfterTheSignalClearedIt) {
    fs::create_directories(dir / "in");
    const Bytes small = goodFile(2, 2);
    for (int i = 0; i < 3000; ++i) write("in/s" + std::to_string(i) + ".tga", small);
    const std::string pid = (dir / "pid").string(), tty = (dir / "tty.txt").string(), out = (dir / "out").string();
    for (int attempt = 0; attempt < 16; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        fs::remove_all(dir / "out");
        fs::remove(tty);
        const std::string inner = "echo \\$\\$ >'" + pid + "'; export QOTGA_MODULE='" + QOTGA_MODULE_FILE + "'; exec '" +
                                  QOTGA_BINARY + "' convert -j 8 -o '" + out + "' '" + (dir / "in").string() + "'";
        // Stopped once a few hundred files are done, at a moment the bar is being redrawn.
        const int status = shell("command -v script >/dev/null || exit 127; script -qec \"" + inner + "\" /dev/null >'" + tty +
                                 "' 2>&1 & for i in $(seq 1000); do grep -q '] [1-9][0-9][0-9]/3000' '" + tty +
                                 "' 2>/dev/null && break; sleep 0.002; done; kill -TERM $(cat '" + pid +
                                 "'); for i in $(seq 100); do kill -0 $(cat '" + pid + "') 2>/dev/null || break; sleep 0.05; done; kill -KILL $(cat '" +
                                 pid + "') 2>/dev/null; wait");
        if (status == 127) GTEST_SKIP() << "no script(1) here";
        const std::string shown = slurp(tty);
        // A batch that ended first says so; it shows nothing either way.
        if (shown.find("qotga: converted") != std::string::npos) continue;
        const std::size_t cleared = shown.rfind("\033[K");
        ASSERT_NE(cleared, std::string::npos) << shown.substr(shown.size() > 200 ? shown.size() - 200 : 0);
        EXPECT_EQ(shown.find("\r[", cleared), std::string::npos)
            << "a bar drawn after the clear: " << shown.substr(cleared > 100 ? cleared - 100 : 0);
    }
}

// A batch's folder is where the kernel takes its path: "link/.." is the
// parent of the link's target, not the folder that holds the link (whose
// a.png stays). Outputs that meet through a linked folder are a clash.
TEST_F(Qotga, BatchOutputsGoWhereTheFolderResolves) {
    fs::create_directories(dir / "cwd");
    fs::create_directories(dir / "far" / "deep");
    fs::create_directory_symlink(dir / "far" / "deep", dir / "cwd" / "link");
    const std::string a = write("a.tga", goodFile(4, 3)), b = write("b.tga", goodFile(5, 3));
    std::ofstream(dir / "cwd" / "a.png") << "precious";
    const std::string quiet = " >/dev/null 2>'" + (dir / "err.txt").string() + "'";
    EXPECT_EQ(shell("cd '" + (dir / "cwd").string() + "' && " + qotgaCommand() + "convert -o link/.. '" + a + "' '" + b +
                    "'" + quiet),
              0)
        << slurp(dir / "err.txt");
    EXPECT_EQ(slurp(dir / "cwd" / "a.png"), "precious");
    EXPECT_EQ(slurp(dir / "far" / "a.png").substr(0, 4), "\x89PNG");
    EXPECT_EQ(slurp(dir / "far" / "b.png").substr(0, 4), "\x89PNG");
    // After a link to nothing, ".." is still the parent of where it points, which is not there.
    fs::create_symlink(dir / "nowhere" / "deeper", dir / "cwd" / "dangling");
    EXPECT_EQ(shell("cd '" + (dir / "cwd").string() + "' && " + qotgaCommand() + "convert '" + a +
                    "' -o dangling/../a.png" + quiet),
              1);
    EXPECT_EQ(slurp(dir / "cwd" / "a.png"), "precious");
    // Nor is ".." after a name that is no folder (nothing, a file, a link to
    // nothing or to a file) the folder that holds it, nor a link to "a.png/"
    // the file a.png: the path fails there, as the kernel fails it.
    std::ofstream(dir / "cwd" / "f.txt") << "file";
    fs::create_symlink("nothere", dir / "cwd" / "dangling2");
    fs::create_symlink("f.txt", dir / "cwd" / "tofile");
    fs::create_symlink("a.png/", dir / "cwd" / "slashed");
    for (const auto& [out, reason] : std::vector<std::pair<std::string, std::string>>{
             {"nothere/../a.png", "No such file or directory"},
             {"f.txt/../a.png", "Not a directory"},
             {"dangling2/../a.png", "No such file or directory"},
             {"tofile/../a.png", "Not a directory"},
             {"slashed", "Is a directory"}}) {
        SCOPED_TRACE(out);
        const CommandResult r = run("convert '" + a + "' -o '" + (dir / "cwd" / out).string() + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
        EXPECT_EQ(slurp(dir / "cwd" / "a.png"), "precious");
    }

    fs::create_directories(dir / "x" / "a");
    fs::create_directories(dir / "x" / "b");
    fs::create_directories(dir / "out" / "b");
    fs::create_directory_symlink("b", dir / "out" / "a");
    const std::string one = write("x/a/p.tga", goodFile(4, 3)), two = write("x/b/p.tga", goodFile(5, 3));
    const CommandResult r = run("convert --tree -o '" + (dir / "out").string() + "' '" + one + "' '" + two + "'");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("would write the same output"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out" / "b" / "p.png"));
    // An output that is a link to another output not made yet is that output.
    fs::create_directories(dir / "latest");
    fs::create_symlink("b.png", dir / "latest" / "a.png");
    const CommandResult linked = run("convert -o '" + (dir / "latest").string() + "' '" + a + "' '" + b + "'");
    EXPECT_EQ(linked.status, 2) << linked.err;
    EXPECT_NE(linked.err.find("would write the same output"), std::string::npos) << linked.err;
    EXPECT_EQ(linked.err.find("--tree"), std::string::npos) << linked.err;  // both come from one folder
    EXPECT_FALSE(fs::exists(dir / "latest" / "b.png"));
    // And a link to a folder the batch makes.
    fs::create_directories(dir / "later");
    fs::create_directory_symlink("b", dir / "later" / "a");
    EXPECT_EQ(run("convert --tree -o '" + (dir / "later").string() + "' '" + one + "' '" + two + "'").status, 2);
    EXPECT_FALSE(fs::exists(dir / "later" / "b"));
    // Also where the folder is spelt through one not made yet and "..".
    for (const char* around : {"notyet/../latest", "notyet/./../latest", "notyet/deeper/../../latest"}) {
        const CommandResult r = run("convert -o '" + (dir / around).string() + "' '" + a + "' '" + b + "'");
        EXPECT_EQ(r.status, 2) << around << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "latest" / "b.png")) << around;
    }
    // Files of one name from two folders: --tree would part them, and the message says so.
    const CommandResult flat = run("convert -o '" + (dir / "flat").string() + "' '" + one + "' '" + two + "'");
    EXPECT_EQ(flat.status, 2);
    EXPECT_NE(flat.err.find("--tree keeps different folders apart"), std::string::npos) << flat.err;
    // A link to a folder that another of the batch's folders makes leads there once it is made.
    fs::create_directories(dir / "twice");
    fs::create_directory_symlink("b", dir / "twice" / "a");
    const std::string other = write("x/b/q.tga", goodFile(3, 3));
    const CommandResult through = run("convert --tree -o '" + (dir / "twice").string() + "' '" + one + "' '" + other + "'");
    EXPECT_EQ(through.status, 0) << through.err;
    EXPECT_EQ(through.err.find("cannot create the folder"), std::string::npos) << through.err;
    EXPECT_TRUE(fs::exists(dir / "twice" / "b" / "p.png"));
    EXPECT_TRUE(fs::exists(dir / "twice" / "b" / "q.png"));
    // No folder is made where a link names nothing, as mkdir -p makes none.
    fs::create_symlink("nowhere/sub", dir / "stale");
    for (const std::string& out : {(dir / "stale").string(), (dir / "stale" / "o").string()}) {
        const CommandResult r = run("convert -o '" + out + "' '" + a + "' '" + b + "'");
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_NE(r.err.find("cannot create the folder"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "nowhere"));
    }
    // A batch that stops before it starts makes no folders.
    EXPECT_EQ(run("convert -o '" + (dir / "made" / "deep").string() + "' '" + one + "' '" + one + "'").status, 2);
    EXPECT_FALSE(fs::exists(dir / "made"));
}

// The manual's `qotga convert -o out/ -j 4 *.tga` when the pattern matches
// one file: the trailing slash names a folder, which is made.
TEST_F(Qotga, OutputEndingInASlashIsAFolderEvenForOneInput) {
    const std::string in = write("one.tga", goodFile(4, 3));
    const CommandResult r = run("convert -o '" + (dir / "out").string() + "/' -j 4 '" + in + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir / "out" / "one.png").rfind("\x89PNG", 0), 0u);
    // A batch's -o naming a PNG file that does not exist is a slip, not a folder to make.
    const CommandResult slip = run("convert -o '" + (dir / "all.png").string() + "' '" + in + "' '" + in + "'");
    EXPECT_EQ(slip.status, 2);
    EXPECT_NE(slip.err.find("names a PNG file"), std::string::npos) << slip.err;
    EXPECT_FALSE(fs::exists(dir / "all.png"));
}

// Every output gets the permissions the user's umask gives, however many
// workers open outputs at once. Workers that each read the mask by setting it
// for a moment left some outputs readable by all under umask 077; that race
// shows in about half of such batches, so a few are run.
TEST_F(Qotga, OutputsFollowTheUmaskWhateverTheWorkers) {
    fs::create_directories(dir / "in");
    const Bytes tiny = goodFile(2, 2);
    for (int i = 0; i < 200; ++i) write("in/f" + std::to_string(i) + ".tga", tiny);
    const mode_t saved = ::umask(077);
    for (int batch = 0; batch < 20 && !HasFailure(); ++batch) {
        fs::remove_all(dir / "out");
        const CommandResult r = run("convert --quiet -j 32 -o '" + (dir / "out").string() + "' '" + (dir / "in").string() + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        std::size_t outputs = 0, wider = 0;
        for (const auto& e : fs::directory_iterator(dir / "out")) {
            ++outputs;
            wider += (fs::status(e.path()).permissions() & fs::perms::mask) != (fs::perms::owner_read | fs::perms::owner_write);
        }
        EXPECT_EQ(outputs, 200u);
        EXPECT_EQ(wider, 0u) << "outputs not 0600 under umask 077, batch " << batch;
    }
    ::umask(saved);

    // A folder's default access list gives a new output its permissions, as
    // it gives any new file them (the umask does not narrow what it allows).
    fs::create_directories(dir / "shared");
    if (!giveDefaultAccessList(dir / "shared")) {
        std::printf("no access lists in %s\n", dir.c_str());
        return;
    }
    ::umask(022);
    ASSERT_EQ(run("convert '" + write("one.tga", tiny) + "' -o '" + (dir / "shared" / "q.png").string() + "'").status, 0);
    const int made = ::open((dir / "shared" / "touched").c_str(), O_CREAT | O_WRONLY, 0666);
    ::umask(saved);
    ASSERT_GE(made, 0);
    ::close(made);
    EXPECT_EQ(fs::status(dir / "shared" / "q.png").permissions(), fs::status(dir / "shared" / "touched").permissions());
}

// A replaced output keeps its permissions (a private file does not become
// readable by all); a new one takes the umask's.
// A replaced output keeps what the file had besides its bytes, as cp keeps
// it: permissions, owner and group (where the test may give a file away),
// extended attributes (where the file system has them).
TEST_F(Qotga, ReplacedOutputsKeepPermissionsOwnerAndAttributes) {
    const std::string in = write("p.tga", goodFile(3, 2));
    const mode_t saved = ::umask(022);
    const fs::path out = dir / "p.png";
    for (const fs::perms kept : {fs::perms::owner_read | fs::perms::owner_write,
                                 fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                                 fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read}) {
        fs::remove(out);
        write("p.png", Bytes{1, 2, 3});
        fs::permissions(out, kept);
        const CommandResult r = run("convert '" + in + "' -o '" + out.string() + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slurp(out).rfind("\x89PNG", 0), 0u);
        EXPECT_EQ(fs::status(out).permissions() & fs::perms::mask, kept);
    }
    const fs::path fresh = dir / "fresh.png";
    EXPECT_EQ(run("convert '" + in + "' -o '" + fresh.string() + "'").status, 0);
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    ::umask(saved);

    fs::remove(out);
    write("p.png", Bytes{1, 2, 3});
    const bool giveAway = ::geteuid() == 0 && ::chown(out.c_str(), 65534, 65534) == 0;
    const bool attributes = ::setxattr(out.c_str(), "user.note", "kept", 4, 0) == 0;
    ASSERT_EQ(run("convert '" + in + "' -o '" + out.string() + "'").status, 0);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    if (giveAway) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    } else {
        std::printf("not root: owner and group not tried\n");
    }
    if (attributes) {
        char value[8] = {};
        EXPECT_EQ(::getxattr(out.c_str(), "user.note", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    } else {
        std::printf("no user attributes in %s\n", dir.c_str());
    }
}

// Outputs named as the process's own descriptors are written through them,
// as the shell opened them: a file opened for appending keeps what it held.
TEST_F(Qotga, DescriptorOutputsAreWrittenThrough) {
    const std::string in = write("d.tga", goodFile(3, 2));
    // Any spelling of them, and a link to one, names the same descriptor.
    fs::create_symlink("/dev/stdout", dir / "to-stdout.png");
    for (const std::string& name : std::vector<std::string>{"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "//dev/stdout", "/dev/./stdout",
                                   "/dev//fd/1", "/proc/self/fd//1", "/proc/thread-self/fd/1",
                                   (dir / "to-stdout.png").string()}) {
        SCOPED_TRACE(name);
        const fs::path log = dir / "log.bin";
        write("log.bin", Bytes{'h', 'e', 'a', 'd'});
        ASSERT_EQ(shell(qotgaCommand() + "convert '" + in + "' -o '" + name + "' >>'" + log.string() + "'"), 0);
        const std::string bytes = slurp(log);
        EXPECT_EQ(bytes.rfind("head\x89PNG", 0), 0u);
        EXPECT_GT(bytes.size(), 40u);
    }
    // A descriptor the caller did not give is no descriptor of qotga's own
    // (its folders, its input, its temporary file): no such file, as for the shell.
    TgaBuilder rle;
    rle.width = 300;
    rle.height = 200;
    rle.imageType = 10;
    rle.descriptor = 0x00;  // bottom row first: the rows wait in a temporary file at --memory 1K
    rle.imageData = encodeRunLength(Bytes(std::size_t{300} * 200 * 3, 77), 3, Packing::LongRepeats);
    const std::string waits = write("waits.tga", rle.build());
    for (const char* name : {"/dev/fd/3", "/dev/fd/4", "/dev/fd/5", "/proc/self/fd/4"}) {
        const CommandResult r = run("convert --memory 1K '" + waits + "' -o " + std::string(name) + " 3>&- 4>&- 5>&-");
        EXPECT_EQ(r.status, 1) << name << ": " << r.err;
        EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << name << ": " << r.err;
    }
    // Nor is such a descriptor an input: in a batch it would be another file being converted.
    const std::string big1 = write("big1.tga", goodFile(1500, 1200)), big2 = write("big2.tga", goodFile(1400, 1200));
    const CommandResult inputs = run("convert -j 4 -o '" + (dir / "fdin").string() + "' '" + big1 + "' '" + big2 +
                                     "' /dev/fd/3 /dev/fd/4 /dev/fd/5 /dev/fd/6 3>&- 4>&- 5>&- 6>&-");
    EXPECT_EQ(inputs.status, 1) << inputs.err;
    for (const char* made : {"3.png", "4.png", "5.png", "6.png"}) EXPECT_FALSE(fs::exists(dir / "fdin" / made)) << made;
    // Standard input opened for reading is not replaced by a PNG: writing it fails.
    write("in.txt", Bytes{'k', 'e', 'e', 'p'});
    EXPECT_EQ(shell(qotgaCommand() + "convert '" + in + "' -o /dev/stdin <'" + (dir / "in.txt").string() + "' 2>/dev/null"), 1);
    EXPECT_EQ(slurp(dir / "in.txt"), "keep");
    // A terminal is not given a PNG's bytes (run under script(1) for one).
    const int terminal = shell("script -qec \"" + qotgaCommand() + "convert '" + in + "' -o /dev/stderr\" /dev/null >'" +
                               (dir / "tty.txt").string() + "' 2>&1");
    if (terminal != 127) {
        EXPECT_EQ(terminal, 1);
        EXPECT_NE(slurp(dir / "tty.txt").find("a terminal, where a PNG is not written"), std::string::npos) << slurp(dir / "tty.txt");
    }
    // Nor is a file written beside a descriptor's name without -o (/dev/stdin.png).
    EXPECT_EQ(shell(qotgaCommand() + "convert /dev/stdin <'" + in + "' 2>/dev/null"), 2);
    // The input itself opened for appending is still the input.
    const std::string before = slurp(in);
    EXPECT_EQ(shell(qotgaCommand() + "convert '" + in + "' -o /dev/stdout >>'" + in + "' 2>'" + (dir / "err.txt").string() + "'"), 1);
    EXPECT_NE(slurp(dir / "err.txt").find("the output is the input file"), std::string::npos);
    EXPECT_EQ(slurp(in), before);
}

// Outputs are opened from where the user stands, however long the path to
// it: in a folder deeper than a path may be long, outputs are written.
TEST_F(Qotga, WritesInAFolderDeeperThanAPathMayBeLong) {
    const std::string in = write("deep.tga", goodFile(3, 2));
    const std::string name(200, 'd');
    const std::string into = "cd '" + dir.string() + "' && for i in $(seq 25); do mkdir " + name + " && cd -P " + name + " || exit 9; done && ";
    EXPECT_EQ(shell(into + qotgaCommand() + "convert '" + in + "' -o out.png --quiet 2>/dev/null && " + qotgaCommand() +
                    "convert -o folder '" + in + "' '" + write("deep2.tga", goodFile(2, 2)) + "' --quiet 2>/dev/null && test -s out.png && test -s folder/deep2.png"),
              0);
    shell("rm -rf '" + (dir / name).string() + "'");
}

// Another process's descriptors (/proc/PID/fd/N) open what they hold: a
// pipe is written to, and a file that has been removed is no path to make
// ("NAME (deleted)" is not made beside where it was).
TEST_F(Qotga, AnotherProcesssDescriptorsOpenWhatTheyHold) {
    const std::string in = write("d.tga", goodFile(3, 2));
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int removed = ::open((dir / "gone.txt").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(removed, 0);
    ASSERT_EQ(::unlink((dir / "gone.txt").c_str()), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::pause();
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    ::close(removed);
    const std::string fd = "/proc/" + std::to_string(holder) + "/fd/";
    const CommandResult toPipe = run("convert '" + in + "' -o " + fd + std::to_string(pipeEnds[1]));
    const CommandResult toRemoved = run("convert '" + in + "' -o " + fd + std::to_string(removed));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(toPipe.status, 0) << toPipe.err;
    char head[4] = {};
    EXPECT_EQ(::read(pipeEnds[0], head, 4), 4);
    ::close(pipeEnds[0]);
    EXPECT_EQ(std::string(head, 4), "\x89PNG");
    EXPECT_EQ(toRemoved.status, 1);
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename().string().find("gone"), std::string::npos);
}

// A file mounted over the output (a container's bind mount) cannot be
// replaced by a new file: said so, and its content stays.
TEST_F(Qotga, AMountedOverOutputIsSaidAndKept) {
    write("src.png", Bytes{'o', 'l', 'd'});
    write("out.png", Bytes{'x'});
    if (shell("mount --bind '" + (dir / "src.png").string() + "' '" + (dir / "out.png").string() + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "no bind mounts here";
    const CommandResult r = run("convert '" + write("m.tga", goodFile(3, 2)) + "' -o '" + (dir / "out.png").string() + "'");
    shell("umount '" + (dir / "out.png").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a mount point, which a new file cannot replace"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "src.png"), "old");
}

// A bottom-first run-length file larger than the memory budget sets aside
// its compressed pieces, not its rows: it converts with a temporary folder
// far smaller than its rows (here 1 MiB for 3.6 MB of rows).
TEST_F(Qotga, BottomFirstPiecesNotRowsWaitInTheTemporaryFile) {
    fs::create_directories(dir / "tmp");
    if (shell("mount -t tmpfs -o size=1m tmpfs '" + (dir / "tmp").string() + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "no small file system to mount here";
    TgaBuilder b;
    b.width = 1200;
    b.height = 1000;
    b.imageType = 10;
    b.descriptor = 0x00;  // bottom row first
    b.imageData = encodeRunLength(Bytes(std::size_t{1200} * 1000 * 3, 77), 3, Packing::LongRepeats);
    const std::string in = write("flat.tga", b.build());
    const std::string tmp = "TMPDIR='" + (dir / "tmp").string() + "' ";
    const CommandResult r = run("convert --memory 1K '" + in + "' -o '" + (dir / "flat.png").string() + "'", tmp);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir / "flat.png").substr(0, 4), "\x89PNG");
    // Pieces that do not fit there either: said so, with the reason, at any thread count.
    Bytes noise(std::size_t{1200} * 1000 * 3);
    std::uint32_t state = 7;
    for (std::uint8_t& v : noise) v = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    b.imageData = encodeRunLength(noise, 3, Packing::Greedy);
    const std::string loud = write("noise.tga", b.build());
    for (const char* threads : {"1", "4"}) {
        const CommandResult full =
            run(std::string("convert --threads ") + threads + " --memory 1K '" + loud + "' -o '" + (dir / "noise.png").string() + "'", tmp);
        EXPECT_EQ(full.status, 1) << threads;
        EXPECT_NE(full.err.find("cannot set rows aside in a temporary file: " + (dir / "tmp").string() + ": No space left on device"),
                  std::string::npos)
            << full.err;
        EXPECT_FALSE(fs::exists(dir / "noise.png"));
    }
    shell("umount '" + (dir / "tmp").string() + "'");
}

// Standard input is read from where the caller left it, as any reader of
// it would: a container's header skipped, the TGA after it converted.
TEST_F(Qotga, StandardInputIsReadFromWhereItStands) {
    const Bytes tga = goodFile(6, 4);
    Bytes wrapped = {'H', 'E', 'A', 'D', 'E', 'R', '0', '1', '2', '3'};
    wrapped.insert(wrapped.end(), tga.begin(), tga.end());
    const std::string whole = write("whole.tga", tga), boxed = write("boxed.bin", wrapped);
    ASSERT_EQ(shell(qotgaCommand() + "convert - -o '" + (dir / "a.png").string() + "' <'" + whole + "'"), 0);
    EXPECT_EQ(shell("{ dd bs=10 count=1 of=/dev/null status=none; " + qotgaCommand() + "convert - -o '" +
                    (dir / "b.png").string() + "'; } <'" + boxed + "' 2>/dev/null"),
              0);
    EXPECT_EQ(slurp(dir / "b.png"), slurp(dir / "a.png"));
    // Standard input that cannot be read (opened for appending only) says
    // why, for every command, rather than what unread bytes would be.
    for (const std::string& command : {std::string("info -"), std::string("check -"), "convert - -o '" + (dir / "c.png").string() + "'"}) {
        const CommandResult r = run(command + " 0>>'" + whole + "'");
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_NE(r.err.find("cannot read it: Bad file descriptor"), std::string::npos) << command << ": " << r.err;
    }
    EXPECT_EQ(slurp(whole), std::string(tga.begin(), tga.end()));
}

// A listing cut short (a full disk) fails the run instead of passing for
// complete, and an output past the file size limit fails with its reason
// rather than a kill, leaving nothing.
TEST_F(Qotga, WhatCannotBeWrittenFailsTheRun) {
    const std::string large = write("large.tga", goodFile(400, 300));
    // The limit holds for the shell std::system starts, and qotga under it.
    EXPECT_EQ(shell("ulimit -f 16; " + qotgaCommand() + "convert --level 0 '" + large + "' -o '" + (dir / "large.png").string() +
                    "' 2>'" + (dir / "err.txt").string() + "'"),
              1);
    // The reason names the output it is about, as a batch's lines need.
    EXPECT_NE(slurp(dir / "err.txt").find("cannot write the output: " + (dir / "large.png").string() + ": File too large"),
              std::string::npos)
        << slurp(dir / "err.txt");
    EXPECT_FALSE(fs::exists(dir / "large.png"));
    const std::string in = write("l.tga", goodFile(3, 2));
    for (const std::string& args : std::vector<std::string>{"info '" + in + "'", "check --time '" + in + "'", "--help"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(shell(qotgaCommand() + args + " >/dev/full 2>'" + (dir / "err.txt").string() + "'"), 1);
        EXPECT_NE(slurp(dir / "err.txt").find("cannot write to standard output"), std::string::npos);
    }
}

// With standard error (or output) closed by the caller, no output takes its
// number: messages about other files were written into outputs that were then
// committed (a few in every few batches of a few hundred).
TEST_F(Qotga, ClosedStandardDescriptorsAreNotOutputs) {
    fs::create_directories(dir / "in");
    for (int i = 0; i < 300; ++i) {
        Bytes tga = goodFile(static_cast<std::uint16_t>(20 + i % 90), static_cast<std::uint16_t>(10 + i % 40));
        if (i % 10 == 9) tga.resize(30);
        write("in/f" + std::to_string(i) + ".tga", tga);
    }
    for (int round = 0; round < 8 && !HasFailure(); ++round) {
        const fs::path out = dir / ("out" + std::to_string(round));
        EXPECT_EQ(shell(qotgaCommand() + "convert -j 8 -o '" + out.string() + "' '" + (dir / "in").string() + "' 2>&-"), 1);
        for (const auto& e : fs::directory_iterator(out)) EXPECT_EQ(slurp(e.path()).rfind("\x89PNG", 0), 0u) << e.path();
    }
    // Standard output closed: the PNG cannot go there, and that is the reason given.
    const std::string err = (dir / "err.txt").string();
    EXPECT_EQ(shell(qotgaCommand() + "convert '" + (dir / "in" / "f0.tga").string() + "' -o - >&- 2>'" + err + "'"), 1);
    EXPECT_NE(slurp(err).find("Bad file descriptor"), std::string::npos) << slurp(err);
}

// What the user may not touch: a file they may not write is not replaced, a
// folder they may not read fails the run (check, info and convert alike), and
// an output folder that cannot be made is an error, not a usage error. Run as
// nobody where the tests run as root, who may do all of these.
TEST_F(Qotga, WhatTheUserMayNotTouch) {
    const std::string asUser = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    fs::permissions(dir, fs::perms::all);
    const std::string in = write("u.tga", goodFile(3, 2));
    fs::permissions(in, fs::perms::all);
    const fs::path locked = dir / "locked.png";
    write("locked.png", Bytes{'m', 'i', 'n', 'e'});
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto runAs = [&](const std::string& args) {
        const int status = shell(qotgaCommand(asUser) + args + " >/dev/null 2>'" + (dir / "err.txt").string() + "'");
        return std::pair{status, slurp(dir / "err.txt")};
    };
    auto [status, err] = runAs("convert '" + in + "' -o '" + locked.string() + "'");
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("read-only"), std::string::npos) << err;
    EXPECT_EQ(slurp(locked), "mine");

    fs::create_directories(dir / "set" / "closed");
    fs::copy_file(in, dir / "set" / "a.tga");
    fs::copy_file(in, dir / "set" / "closed" / "b.tga");
    fs::permissions(dir / "set", fs::perms::all);
    fs::permissions(dir / "set" / "closed", fs::perms::none);
    for (const std::string& command : std::vector<std::string>{"check", "info", "convert -o '" + (dir / "outs").string() + "'"}) {
        SCOPED_TRACE(command);
        std::tie(status, err) = runAs(command + " '" + (dir / "set").string() + "'");
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find("cannot read the folder " + (dir / "set" / "closed").string()), std::string::npos) << err;
    }
    fs::permissions(dir / "set" / "closed", fs::perms::owner_all);

    fs::create_directories(dir / "shut");
    fs::permissions(dir / "shut", fs::perms::owner_all);
    std::tie(status, err) = runAs("convert -o '" + (dir / "shut" / "new").string() + "/' '" + in + "'");
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("cannot create the folder"), std::string::npos) << err;

    // A file the user may write where no new file may go (a folder the user
    // may not write; another user's file in a sticky folder): an output is
    // replaced by a new file, and the message says that is what is refused.
    fs::create_directories(dir / "nonew");
    fs::create_directories(dir / "sticky");
    write("nonew/w.png", Bytes{'o', 'l', 'd'});
    write("sticky/w.png", Bytes{'o', 'l', 'd'});
    for (const char* f : {"nonew/w.png", "sticky/w.png"}) fs::permissions(dir / f, fs::perms::all);
    fs::permissions(dir / "nonew", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "sticky", fs::perms::all | fs::perms::sticky_bit);
    const bool otherOwner = ::geteuid() == 0 && ::lchown((dir / "sticky" / "w.png").c_str(), 1234, 1234) == 0;
    for (const auto& [f, says] : std::vector<std::pair<std::string, std::string>>{
             {"nonew/w.png", "its folder takes no new file"}, {"sticky/w.png", "another user's file in a shared folder"}}) {
        if (::geteuid() == 0 && asUser.empty()) continue;
        if (f == "sticky/w.png" && !otherOwner) continue;
        SCOPED_TRACE(f);
        std::tie(status, err) = runAs("convert '" + in + "' -o '" + (dir / f).string() + "'");
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find(says), std::string::npos) << err;
        EXPECT_EQ(slurp(dir / f), "old");
    }
    fs::permissions(dir / "nonew", fs::perms::owner_all);
    if (!asUser.empty()) {
        // In a folder with the sticky bit that takes no file from the user at all, that is what is said.
        fs::create_directories(dir / "closedsticky");
        write("closedsticky/o.png", Bytes{'o', 'l', 'd'});
        fs::permissions(dir / "closedsticky" / "o.png", fs::perms::all);
        fs::permissions(dir / "closedsticky", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                                                  fs::perms::others_exec | fs::perms::sticky_bit);
        std::tie(status, err) = runAs("convert '" + in + "' -o '" + (dir / "closedsticky" / "o.png").string() + "'");
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find("its folder takes no new file"), std::string::npos) << err;
        // The user's own file in a shared sticky folder is replaced, as ever.
        EXPECT_EQ(runAs("convert '" + in + "' -o '" + (dir / "sticky" / "mine.png").string() + "'").first, 0);
        std::tie(status, err) = runAs("convert '" + in + "' -o '" + (dir / "sticky" / "mine.png").string() + "'");
        EXPECT_EQ(status, 0) << err;
    }

    // A batch's folder that cannot be made is said with its reason.
    if (!asUser.empty() || ::geteuid() != 0) {
        fs::create_directories(dir / "tree" / "sub");
        fs::copy_file(in, dir / "tree" / "sub" / "t.tga");
        fs::permissions(dir / "tree", fs::perms::all);
        fs::permissions(dir / "tree" / "sub", fs::perms::all);
        fs::permissions(dir / "tree" / "sub" / "t.tga", fs::perms::all);
        fs::create_directories(dir / "shutout");
        fs::permissions(dir / "shutout", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        std::tie(status, err) = runAs("convert -o '" + (dir / "shutout").string() + "' '" + (dir / "tree").string() + "'");
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find("cannot create the folder " + (dir / "shutout" / "sub").string() + ": Permission denied"),
                  std::string::npos)
            << err;
    }

    // A relative output is made where the user stands, even under a folder
    // the user may not pass through (a current folder kept after cd).
    if (!asUser.empty()) {
        fs::create_directories(dir / "closed2" / "inner");
        fs::permissions(dir / "closed2" / "inner", fs::perms::all);
        fs::permissions(dir / "closed2", fs::perms::owner_all);
        EXPECT_EQ(shell("cd '" + (dir / "closed2" / "inner").string() + "' && " + qotgaCommand(asUser) + "convert '" + in +
                        "' -o here.png 2>'" + (dir / "err.txt").string() + "'"),
                  0)
            << slurp(dir / "err.txt");
        EXPECT_EQ(slurp(dir / "closed2" / "inner" / "here.png").substr(0, 4), "\x89PNG");
    }
}

// A link another user planted in a folder anyone may write (/tmp) is not
// followed to the file it names, as the kernel refuses to follow it for
// other programs; the caller's own link there is.
TEST_F(Qotga, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    const std::string in = write("s.tga", goodFile(3, 2));
    fs::create_directories(dir / "shared");
    fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
    write("victim.conf", Bytes{'s', 'e', 'c', 'r', 'e', 't'});
    write("mine.bin", Bytes{'o', 'l', 'd'});
    fs::create_symlink(dir / "victim.conf", dir / "shared" / "evil.png");
    ASSERT_EQ(::lchown((dir / "shared" / "evil.png").c_str(), 65534, 65534), 0);
    fs::create_symlink(dir / "mine.bin", dir / "shared" / "mine.png");
    const CommandResult evil = run("convert '" + in + "' -o '" + (dir / "shared" / "evil.png").string() + "'");
    EXPECT_EQ(evil.status, 1);
    EXPECT_NE(evil.err.find("another user's link in a shared folder"), std::string::npos) << evil.err;
    EXPECT_EQ(slurp(dir / "victim.conf"), "secret");
    EXPECT_EQ(run("convert '" + in + "' -o '" + (dir / "shared" / "mine.png").string() + "'").status, 0);
    EXPECT_EQ(slurp(dir / "mine.bin").substr(0, 4), "\x89PNG");
    EXPECT_TRUE(fs::is_symlink(dir / "shared" / "mine.png"));
    // Nor as a folder on the way, with or without a name after it.
    fs::create_directories(dir / "victim");
    write("victim/t.png", Bytes{'k', 'e', 'e', 'p'});
    write("victim/s.png", Bytes{'k', 'e', 'e', 'p'});
    fs::create_directory_symlink(dir / "victim", dir / "shared" / "evildir");
    ASSERT_EQ(::lchown((dir / "shared" / "evildir").c_str(), 65534, 65534), 0);
    for (const std::string& out : {(dir / "shared" / "evildir" / "t.png").string(), (dir / "shared" / "evildir").string(),
                                   (dir / "shared" / "evildir").string() + "/"}) {
        SCOPED_TRACE(out);
        EXPECT_EQ(run("convert '" + in + "' -o '" + out + "'").status, 1);
    }
    EXPECT_EQ(slurp(dir / "victim" / "t.png"), "keep");
    EXPECT_EQ(slurp(dir / "victim" / "s.png"), "keep");
    // Nor is another user's FIFO or file there written or replaced (and so
    // handed to its owner), as the kernel's protection of such folders refuses.
    ASSERT_EQ(::mkfifo((dir / "shared" / "fifo.png").c_str(), 0666), 0);
    const int reader = ::open((dir / "shared" / "fifo.png").c_str(), O_RDONLY | O_NONBLOCK);  // the planter, listening
    ASSERT_GE(reader, 0);
    write("shared/theirs.png", Bytes{'t', 'h', 'e', 'i', 'r', 's'});
    for (const char* planted : {"fifo.png", "theirs.png"}) {
        SCOPED_TRACE(planted);
        ASSERT_EQ(::lchown((dir / "shared" / planted).c_str(), 65534, 65534), 0);
        fs::permissions(dir / "shared" / planted, fs::perms::all);
        const CommandResult r = run("convert '" + in + "' -o '" + (dir / "shared" / planted).string() + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("in a shared folder, which is not"), std::string::npos) << r.err;
    }
    char got = 0;
    EXPECT_LE(::read(reader, &got, 1), 0);
    ::close(reader);
    EXPECT_EQ(slurp(dir / "shared" / "theirs.png"), "theirs");
    // Nor are a batch's folders made through it.
    fs::create_directories(dir / "x");
    const std::string other = write("x/o.tga", goodFile(2, 2));
    EXPECT_EQ(run("convert --tree -o '" + (dir / "shared" / "evildir" / "sub").string() + "' '" + in + "' '" + other + "'").status, 1);
    EXPECT_FALSE(fs::exists(dir / "victim" / "sub"));
}

// Under a limit on threads (a container's, a user's), qotga converts with
// the threads it gets instead of aborting: one file of many blocks, and a
// batch asking for more workers.
TEST_F(Qotga, ConvertsWithTheThreadsTheSystemGives) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user of no other processes";
    fs::permissions(dir, fs::perms::all);
    const std::string in = write("big.tga", goodFile(400, 300));
    fs::permissions(in, fs::perms::all);
    fs::create_directories(dir / "out");
    fs::permissions(dir / "out", fs::perms::all);
    // (A leak checker's own thread would not start under the limit either.
    // The limit counts the user's every process: a user id of its own.)
    const std::string limited =
        "ASAN_OPTIONS=detect_leaks=0 " + qotgaCommand("prlimit --nproc=2 setpriv --reuid=43210 --regid=43210 --clear-groups ");
    const std::string err = " 2>'" + (dir / "err.txt").string() + "'";
    EXPECT_EQ(shell(limited + "convert '" + in + "' -o '" + (dir / "one.png").string() + "'" + err), 0)
        << slurp(dir / "err.txt");
    EXPECT_EQ(slurp(dir / "one.png").substr(0, 4), "\x89PNG");
    EXPECT_EQ(shell(limited + "convert -j 8 -o '" + (dir / "out").string() + "' '" + in + "' '" + write("b.tga", goodFile(9, 9)) +
                    "'" + err),
              0)
        << slurp(dir / "err.txt");
    EXPECT_EQ(slurp(dir / "out" / "big.png"), slurp(dir / "one.png"));
}

// Found before anything is converted: outputs of a batch that are other
// inputs of it (or links to them), and output names too long for a folder.
TEST_F(Qotga, ProblemsFoundBeforeConverting) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "out" / "a");
    const Bytes tga = goodFile(3, 2);
    write("a/x.tga", tga);
    write("out/a/x.png", tga);  // a TGA file with another name, given as an input
    CommandResult r = run("convert --tree -o '" + (dir / "out").string() + "' '" + (dir / "a" / "x.tga").string() + "' '" +
                          (dir / "out" / "a" / "x.png").string() + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("would replace other inputs"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "out" / "a" / "x.png"), std::string(tga.begin(), tga.end()));

    write("b.tga", tga);
    fs::create_directories(dir / "o2");
    fs::create_symlink("../b.tga", dir / "o2" / "a.png");
    r = run("convert -o '" + (dir / "o2").string() + "' '" + write("a.tga", goodFile(4, 2)) + "' '" + (dir / "b.tga").string() + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(slurp(dir / "b.tga"), std::string(tga.begin(), tga.end()));

    r = run("convert '" + (dir / "a.tga").string() + "' -o '" + (dir / std::string(300, 'n')).string() + ".png'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("File name too long"), std::string::npos) << r.err;
}

// check and info take folders as convert does: every .tga file under them.
TEST_F(Qotga, CheckAndInfoTakeFolders) {
    fs::create_directories(dir / "set" / "sub");
    write("set/a.tga", goodFile(3, 2));
    write("set/sub/B.TGA", goodFile(4, 2));
    write("set/sub/bad.tga", Bytes(10, 0));
    write("set/notes.txt", Bytes{'x'});
    const std::string set = (dir / "set").string();
    const CommandResult check = run("check '" + set + "'");
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.err.find("bad.tga: not a TGA file"), std::string::npos) << check.err;
    EXPECT_NE(check.err.find("checked 3 files, 1 failed"), std::string::npos) << check.err;
    EXPECT_EQ(check.err.find("notes.txt"), std::string::npos) << check.err;
    fs::remove(dir / "set" / "sub" / "bad.tga");
    EXPECT_EQ(run("check --quiet '" + set + "'").status, 0);
    const CommandResult info = run("info --json '" + set + "'");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), 2) << info.out;
    EXPECT_NE(info.out.find("B.TGA"), std::string::npos) << info.out;
    fs::remove(dir / "set" / "sub" / "B.TGA");
    const CommandResult one = run("check '" + set + "'");
    EXPECT_EQ(one.status, 0);
    EXPECT_NE(one.err.find("checked 1 file, 0 failed"), std::string::npos) << one.err;
    // A folder with no .tga file is said, for every command, and fails nothing.
    fs::create_directories(dir / "none");
    write("none/readme.txt", Bytes{'x'});
    const std::string none = (dir / "none").string();
    for (const std::string& command : std::vector<std::string>{"info", "check", "convert -o '" + (dir / "noout").string() + "'"}) {
        const CommandResult r = run(command + " '" + none + "'");
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_NE(r.err.find("no .tga files under " + none), std::string::npos) << command << ": " << r.err;
    }
    // With nothing to convert, no output folder is made for it.
    EXPECT_FALSE(fs::exists(dir / "noout"));
    // A link to a folder under a folder given is not followed, and says so.
    fs::create_directories(dir / "elsewhere");
    write("elsewhere/far.tga", goodFile(2, 2));
    fs::create_directory_symlink("../elsewhere", dir / "set" / "linked");
    for (const std::string& command : std::vector<std::string>{"info", "check", "convert -o '" + (dir / "linkout").string() + "'"}) {
        const CommandResult r = run(command + " '" + set + "'");
        EXPECT_EQ(r.status, 0) << command << ": " << r.err;
        EXPECT_NE(r.err.find((dir / "set" / "linked").string() + " is a link to a folder, not followed"), std::string::npos)
            << command << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "linkout" / "linked"));
    // Not for links whose files are taken anyway: given too, or into the folder given.
    fs::create_directory_symlink(".", dir / "set" / "loop");
    const CommandResult taken = run("check '" + set + "' '" + (dir / "set" / "linked").string() + "'");
    EXPECT_EQ(taken.status, 0) << taken.err;
    EXPECT_EQ(taken.err.find("is a link to a folder"), std::string::npos) << taken.err;
}

TEST_F(Qotga, InfoJsonParsesBack) {
    const std::string sample = std::string(QOTGA_EXAMPLES_DIR) + "/sample.tga";
    const std::string plain = write("plain.tga", goodFile(7, 2));
    const CommandResult r = run("info --json '" + sample + "' '" + plain + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::map<std::string, std::string>> objects;
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, std::string> fields;
        Json j{line};
        ASSERT_TRUE(j.value(&fields)) << line;
        objects.push_back(fields);
    }
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["width"], "64");
    EXPECT_EQ(objects[0]["stamp"], "[16,12]");
    EXPECT_EQ(objects[0]["compression"], "\"TARGA RLE\"");
    EXPECT_EQ(objects[0]["storedTopFirst"], "false");
    EXPECT_NE(objects[0]["extension"].find("vorodid70 developers"), std::string::npos);
    EXPECT_EQ(objects[1]["width"], "7");
    EXPECT_EQ(objects[1]["stamp"], "null");
    EXPECT_EQ(objects[1]["extension"], "null");
    const CommandResult text = run("info '" + sample + "'");
    EXPECT_NE(text.out.find("stamp:        16 x 12"), std::string::npos) << text.out;
}

}  // namespace
