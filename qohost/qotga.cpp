// qotga: inspect and convert TGA files through the vorodid70 module.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "BatchPlan.h"
#include "Check.h"
#include "Convert.h"
#include "InputFile.h"
#include "OutputPath.h"
#include "Processors.h"
#include <qotgard/host/kit/ModuleLoader.h>
#include "TextEscape.h"
#include "TgaInfo.h"

#ifndef QOTGA_VERSION
// Stands in when the build defines no QOTGA_VERSION. A definition from the build must be a string
// literal too, since printVersion prints it with %s.
#define QOTGA_VERSION "0"
#endif

namespace {

namespace fs = std::filesystem;
using namespace qohost;

// Written with fputs, so a percent sign needs no escaping here. The ranges, defaults and exit
// statuses it states are repeated from the parser in main and from the run functions, so a change
// in one place needs the same change in the other.
constexpr char kHelp[] =
    "usage: qotga info [--json] FILE|FOLDER...\n"
    "       qotga convert IN.tga [-o OUT.png|-] [options]\n"
    "       qotga convert -o DIR [-j N] [--tree] [options] FILE|FOLDER...\n"
    "       qotga check [--time] [options] FILE|FOLDER...\n"
    "\n"
    "info shows what each file's header and records say, and whether the module\n"
    "reads it (\"readable: no\" with the cause when not); --json prints one JSON\n"
    "object per input, one per line (JSON Lines, as jq reads them).\n"
    "\n"
    "check decodes every row of each file as convert would and writes nothing; it\n"
    "exits as convert does. --time prints each file's size, time and Mpx/s (from\n"
    "opening the file to its last row, without the PNG encoding); --stamp, --alpha,\n"
    "--keep-zero-alpha, --rgb-palette, --memory and --quiet mean what they do for convert.\n"
    "For info and check as for convert, a folder stands for every .tga file under it.\n"
    "\n"
    "Where outputs go: IN.png next to IN.tga, or -o OUT.png, or -o - for standard\n"
    "output. With several inputs, a folder among them, or -o naming a folder, each\n"
    "output is DIR/NAME.png (several inputs need -o DIR; -o . is the current\n"
    "folder); --tree keeps the inputs' folders (relative to their common folder)\n"
    "under DIR, and is implied for folder inputs, which convert every .tga file\n"
    "under them (-o naming a .png file that does not exist is refused as a slip).\n"
    "Inputs that would write the same output stop the\n"
    "batch before it starts, as do outputs that are other inputs of the batch. An\n"
    "existing output is replaced only once its new PNG is complete (written to a\n"
    "temporary file, then renamed); on any failure it is left as it was. A replaced\n"
    "file keeps its permissions, owner and attributes; one the user may not write\n"
    "is not replaced. Devices, FIFOs and /dev/stdout, /dev/fd/N are written\n"
    "directly. -n keeps existing outputs. An output that is the input is refused.\n"
    "'-' as IN reads standard input.\n"
    "\n"
    "convert options:\n"
    "  --stamp             convert the postage stamp instead of the image\n"
    "  --alpha MODE        auto (default): alpha where the file says it is alpha,\n"
    "                      unless unspecified and zero everywhere; keep: the fourth\n"
    "                      byte of every 32-bit pixel or map entry, and the top bit\n"
    "                      of every 16-bit pixel; opaque: no alpha\n"
    "  --keep-zero-alpha   keep an unspecified alpha channel even when it is all zero\n"
    "  --rgb-palette       write colour-mapped images as RGB instead of palette PNGs\n"
    "  --strip             leave the file's gamma, aspect ratio and texts out of the PNG\n"
    "  --level N           PNG compression level 0-9 (default 2); 3-9 also try zlib at\n"
    "                      that level (slower; never larger files than 2)\n"
    "  --threads N         threads compressing each PNG at levels 1-9, 1 to 64\n"
    "                      (default: one per usable processor, up to 4, when\n"
    "                      converting one file at a time; 1 when -j runs several)\n"
    "  -o OUT              the output: a file, - for standard output, or a folder\n"
    "  -n, --no-clobber    leave existing outputs alone and report them as skipped\n"
    "  --tree              mirror the inputs' folders under -o DIR\n"
    "  -j N                convert with N workers, 0 to 1024 (default 1; 0: one per\n"
    "                      usable processor)\n"
    "  --memory N          memory for rows held in reordering, for the whole run, in\n"
    "                      MiB (or with a K, M or G suffix; default 256M); beyond it\n"
    "                      they go to a temporary file\n"
    "  --quiet             no progress bar and no summary line\n"
    "\n"
    "  --module PATH       the module to load. Without it: QOTGA_MODULE, then\n"
    "                      vorodid70.so next to qotga, ../qotgard/ (a build tree),\n"
    "                      ../lib/vorodid70/ (an installed tree), the installed path\n"
    "  --help, --version   (--version also names the module and its identity)\n"
    "  --                  what follows are file names, even if they begin with -\n"
    "Options take their value as --option VALUE or --option=VALUE.\n"
    "\n"
    "exit status: 0 all files done, 1 some failed, 2 usage error, the module cannot\n"
    "be loaded, or a batch stops before it starts\n";

// Returns the exit status for a usage error, so callers can write "return usageError(...)" and
// leave both main and runConvert with 2.
int usageError(const std::string& message) {
    // Messages quote what was typed, file names from patterns among it.
    std::fprintf(stderr, "qotga: %s\ntry 'qotga --help'\n", visibleText(message).c_str());
    return 2;
}

// True when text is a plain decimal number from low to high. The digit test refuses the blanks and
// signs strtol would accept, the end test refuses "4x", and a number too big for long comes back
// as LONG_MAX, which the high bounds used here refuse. The value is written even on failure: "12"
// with 0 to 9 returns false and leaves 12, so callers may read it after true alone.
bool parseCount(const std::string& text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) && *end == '\0' && value >= low &&
           value <= high;
}

// Malformed and TooLarge are kept apart because main words the two refusals differently; a missing
// value counts as Malformed there.
enum class SizeText { Taken, Malformed, TooLarge };

// Reads a size with an optional one-letter unit, MiB when there is none: "256" gives 256 << 20 =
// 268435456 bytes, "64k" gives 65536. The bytes are written on Taken alone, so the setting holds
// its earlier value after a refusal.
SizeText parseMemory(const std::string& text, std::uint64_t& bytes) {
    // strtoull would accept "-1" and wrap it to a huge number, so the first character has to be a
    // digit.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return SizeText::Malformed;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an older ERANGE would
    // be taken for this number's.
    errno = 0;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    const bool overflowed = errno == ERANGE;
    // What follows the digits must be the whole unit: "5MB" leaves "MB", which matches nothing
    // below and is Malformed. The unit is judged before the size, so an overflowing number with a
    // bad unit is Malformed as well.
    const std::string unit = end;
    unsigned shift = 20;
    if (unit == "K" || unit == "k") shift = 10;
    else if (unit == "G" || unit == "g") shift = 30;
    else if (!unit.empty() && unit != "M" && unit != "m") return SizeText::Malformed;
    // Keeps the result at 2^63 or below, so the shift loses no bits. The largest n is 2^53 for K,
    // 2^43 for M and 2^33 = 8589934592 for G, the figure main's message quotes.
    if (overflowed || n > (std::uint64_t{1} << (63 - shift))) return SizeText::TooLarge;
    bytes = std::uint64_t{n} << shift;
    return SizeText::Taken;
}

// What main gathers from the command line before any command runs. An option given again
// overwrites the earlier value, except -o, which is refused. The command is the first argument
// that is not an option, wherever it stands; the later ones go to files in the order given.
struct Arguments {
    std::string command;
    std::vector<std::string> files;
    std::string output;
    std::string module;
    bool json = false;
    bool tree = false;
    bool quiet = false;
    bool time = false;
    ConvertSettings settings;
    // Tells a count the user chose from the default, which runConvert works out once it knows the
    // jobs. With -j 4 and ten jobs, min(4, 10) is above 1 and each PNG gets one thread; with -j 4
    // and one job it gets up to four.
    bool encoderThreadsGiven = false;
    // Holds the spelling used, so -n and --no-clobber are separate entries. --module, --help and
    // --version are not entered, which is why they pass with every command.
    std::set<std::string> given;  // options given, checked against the command's own
};

// Whether all that went to standard output got there: a listing cut short by a
// full disk fails the run rather than passing for complete.
bool standardOutputWritten() {
    // The flush pushes out what is still buffered; ferror catches a write that failed earlier,
    // even when this last flush succeeds.
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
    std::fprintf(stderr, "qotga: cannot write to standard output: %s\n", std::strerror(errno));
    return false;
}

// Folders that could not be read, each said on its own line; they fail the run.
std::size_t reportUnreadable(const std::vector<std::string>& unreadable) {
    for (const std::string& line : unreadable)
        std::fprintf(stderr, "qotga: cannot read the folder %s\n", visibleText(line).c_str());
    // The count goes into the caller's exit status, so a run with an unreadable folder ends with 1
    // even when every file it did find went well.
    return unreadable.size();
}

// Folders given that hold no .tga file: said, as a run that converts nothing
// from them may be a mistaken name; and links to folders under them, whose
// files are not taken. They fail nothing.
void reportEmpty(const std::vector<std::string>& empty, const std::vector<std::string>& linked, bool quiet) {
    // Silences both kinds of notice; neither changes the exit status.
    if (quiet) return;
    for (const std::string& folder : empty) std::fprintf(stderr, "qotga: no .tga files under %s\n", visibleText(folder).c_str());
    for (const std::string& link : linked)
        std::fprintf(stderr, "qotga: %s is a link to a folder, not followed (give it as an input to take its files)\n",
                     visibleText(link).c_str());
}

// ", N folders not read" for the summary line, or nothing.
std::string foldersNotRead(std::size_t n) {
    // The leading comma lets the result be appended straight to a summary: 0 gives nothing, 1
    // gives ", 1 folder not read", 3 gives ", 3 folders not read".
    if (n == 0) return "";
    return ", " + std::to_string(n) + (n == 1 ? " folder" : " folders") + " not read";
}

// Prints a description of each file to standard output and the cause of each failure to standard
// error. A failed file does not end the loop, and its description is printed all the same, so with
// --json there is one line for each file looked at. One analyzer and one memory budget serve the
// whole run.
int runInfo(const Module& module, const Arguments& a) {
    std::unique_ptr<QoFileAnalyzer> analyzer = module.newAnalyzer();
    MemoryBudget budget(a.settings.memoryBudget);
    std::vector<std::string> unreadable, empty, linked;
    const std::vector<std::string> files = expandFolders(a.files, unreadable, empty, linked);
    // Folders that could not be read start the failure count, so the return value below needs a
    // single test.
    std::size_t failed = reportUnreadable(unreadable);
    // Notices are not silenced here: appliesTo refuses --quiet for info, so there is no setting to
    // pass on.
    reportEmpty(empty, linked, false);
    for (const std::string& file : files) {
        FileInfo info;
        info.path = file;
        // When the file cannot be opened, input is null, both steps below are skipped, and the
        // cause is the one open left in info.error.
        std::unique_ptr<InputFile> input = InputFile::open(file, budget, info.error);
        if (input) inspect(*analyzer, input->stream(), info);
        // A read that failed is said as such, not as what the bytes it did not give look like.
        if (input)
            if (HostError e = input->readError()) info.error = e;
        if (!info.readable()) {
            ++failed;
            std::fprintf(stderr, "%s: %s\n", visibleText(file).c_str(), visibleText(describe(info.error)).c_str());
        }
        // The newline is added for JSON alone; the text form is printed as infoText returns it.
        const std::string text = a.json ? infoJson(info) + "\n" : infoText(info);
        std::fputs(text.c_str(), stdout);
    }
    return failed == 0 ? 0 : 1;
}

// Called by main for each option in Arguments::given, after the command is known to be one of the
// three. info and check list what they accept, while convert accepts whatever is not excluded. A
// new option is therefore open to convert and closed to the other two until it is added to their
// sets.
bool appliesTo(const std::string& option, const std::string& command) {
    static const std::set<std::string> info = {"--json"};
    // What changes how rows are decoded and converted, and what times them.
    static const std::set<std::string> check = {"--stamp", "--alpha", "--keep-zero-alpha", "--rgb-palette", "--memory",
                                                "--time", "--quiet"};
    if (command == "info") return info.count(option) != 0;
    if (command == "check") return check.count(option) != 0;
    // Reached for convert alone. "--level" gives true; "--json" and "--time" give false.
    return info.count(option) == 0 && option != "--time";
}

// Runs checkFile over the files one after another with a shared analyzer and budget, going on
// after a failure. Without --time a good file prints nothing, so a quiet standard output with
// status 0 means all went well.
int runCheck(const Module& module, const Arguments& a) {
    std::unique_ptr<QoFileAnalyzer> analyzer = module.newAnalyzer();
    // Without an analyzer no file could be checked, so the run ends here with 1, before any folder
    // is searched.
    if (!analyzer) {
        std::fprintf(stderr, "qotga: out of memory for an analyzer\n");
        return 1;
    }
    MemoryBudget budget(a.settings.memoryBudget);
    // Folders stand for the .tga files under them, as for convert.
    std::vector<std::string> unreadable, empty, linked;
    const std::vector<std::string> files = expandFolders(a.files, unreadable, empty, linked);
    // Kept apart from failed, unlike in runInfo, because the summary line names files and folders
    // separately.
    const std::size_t notRead = reportUnreadable(unreadable);
    reportEmpty(empty, linked, a.quiet);
    std::size_t failed = 0;
    for (const std::string& file : files) {
        const CheckResult r = checkFile(*analyzer, file, a.settings.assembly, budget);
        if (r.error) {
            ++failed;
            std::fprintf(stderr, "%s: %s\n", visibleText(file).c_str(), visibleText(describe(r.error)).c_str());
        } else if (a.time) {
            // The first factor is made a double before multiplying; 70000 x 70000 is 4.9e9, more
            // than 32 bits hold.
            const double mpx = double(r.width) * r.height / 1e6;
            // 4000 x 3000 pixels in 0.05 s print as 50.0 ms and 240 Mpx/s. A time of zero prints a
            // rate of 0 rather than dividing by it.
            std::printf("%s: %u x %u, %.1f ms, %.0f Mpx/s\n", visibleText(file).c_str(), r.width, r.height,
                        r.seconds * 1e3, r.seconds > 0 ? mpx / r.seconds : 0.0);
        }
    }
    // Comparing with a.files brings the summary for a single folder too, even when it held just
    // one file. One plain file, given by name, gets none.
    if ((files.size() > 1 || files != a.files) && !a.quiet)
        std::fprintf(stderr, "qotga: checked %zu file%s, %zu failed%s\n", files.size(), files.size() == 1 ? "" : "s", failed,
                     foldersNotRead(notRead).c_str());
    return failed == 0 && notRead == 0 ? 0 : 1;
}

// Turns the inputs into a list of input and output pairs, by a batch plan or for one file alone,
// then hands them to convertAll. It returns 2 when refused on the command line or by the plan, and
// 1 when a folder or a file fails. The arguments are not const because the encoder threads and the
// progress bar are settled here.
int runConvert(const Module& module, Arguments& a) {
    std::vector<ConvertJob> jobs;
    std::size_t notRead = 0;
    // Selects the overloads that do not throw: a path that cannot be examined counts as not being
    // a folder.
    std::error_code ec;
    // A trailing slash names a folder, made if need be, as an existing folder does.
    const bool outputIsFolder = !a.output.empty() && a.output != "-" && (a.output.back() == '/' || fs::is_directory(a.output, ec));
    // A single file is a batch as well when -o names a folder or --tree is given, since its output
    // name then has to be built under that folder.
    bool batch = a.files.size() > 1 || a.tree || outputIsFolder;
    for (const std::string& f : a.files) batch = batch || (f != "-" && fs::is_directory(f, ec));
    if (batch) {
        // A batch writes several names, so it can go neither to standard output nor to places left
        // unsaid.
        if (a.output.empty() || a.output == "-")
            return usageError(a.files.size() == 1 && a.tree ? "--tree needs -o DIR"
                                                            : "converting several files needs -o DIR (-o . for the current folder)");
        // A folder named like a PNG file is far more often a slip than a wish.
        std::string extension = fs::path(a.output).extension().string();
        // Lower case makes "OUT.PNG" count as well. The lambda takes unsigned char because tolower
        // is undefined for negative char values. With a trailing slash, as in "out.png/", the path
        // has no extension and passes as a folder.
        std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
        if (extension == ".png" && fs::status(a.output, ec).type() == fs::file_type::not_found)
            return usageError("converting several files needs -o DIR, and " + a.output + " names a PNG file");
        for (const std::string& f : a.files)
            if (f == "-") return usageError("standard input is converted alone, with -o FILE");
        // A regular file asked about as "out/" is reported as not found, so the slashes go before
        // the test below: "out//" becomes "out". The size test leaves "/" itself whole.
        std::string bare = a.output;
        while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
        if (const fs::file_status st = fs::status(bare, ec); fs::exists(st) && !fs::is_directory(st))
            return usageError("-o " + bare + " is not a directory");
        // The plan is judged in full before any folder is made, so the two refusals below leave
        // the output folder untouched.
        BatchPlan plan = planBatch(a.files, a.output, a.tree);
        if (!plan.clashes.empty()) {
            // Where the folders are kept already, nothing parts them.
            std::fprintf(stderr, "qotga: inputs that would write the same output (nothing converted%s):\n",
                         plan.treeWouldPart ? "; --tree keeps different folders apart" : "");
            for (const std::string& line : plan.clashes) std::fprintf(stderr, "  %s\n", visibleText(line).c_str());
            return 2;
        }
        if (!plan.replacedInputs.empty()) {
            std::fprintf(stderr, "qotga: outputs that would replace other inputs of the batch (nothing converted):\n");
            for (const std::string& line : plan.replacedInputs) std::fprintf(stderr, "  %s\n", visibleText(line).c_str());
            return 2;
        }
        // Folders are made once nothing stops the batch, by the walk outputs
        // take (another user's link in a shared folder is not made through),
        // and only for a batch that writes something.
        if (!plan.jobs.empty()) {
            // An empty refusal is not enough: the path must also be a folder afterwards. If it is
            // not, there is no refusal text to show, and the message is made from ENOTDIR.
            if (const OutputPath made = makeFolders(a.output); !made.refusal.empty() || !fs::is_directory(a.output, ec)) {
                std::fprintf(stderr, "qotga: cannot create the folder %s\n",
                             visibleText(made.refusal.empty() ? a.output + ": " + std::strerror(ENOTDIR) : made.refusal).c_str());
                return 1;
            }
        }
        // Said after the plan's refusals, so a batch that was stopped prints its reason without
        // these lines.
        notRead = reportUnreadable(plan.unreadable);
        reportEmpty(plan.empty, plan.linked, a.quiet);
        // A file's own folder that cannot be made fails that file, when its
        // output is opened; why it cannot be made is said once. Those that
        // fail are tried again once the others are made: a link to a folder
        // the batch makes leads somewhere then.
        std::set<std::string> folders;
        std::vector<std::string> failed;
        // insert reports whether the name was new, so a hundred outputs in one folder cause a
        // single makeFolders call.
        for (const ConvertJob& job : plan.jobs)
            if (const std::string f = fs::path(job.output).parent_path().string(); folders.insert(f).second)
                if (!makeFolders(f).refusal.empty()) failed.push_back(f);
        for (const std::string& f : failed)
            if (const OutputPath made = makeFolders(f); !made.refusal.empty())
                std::fprintf(stderr, "qotga: cannot create the folder %s\n", visibleText(made.refusal).c_str());
        jobs = std::move(plan.jobs);
    } else {
        // files[0] exists: main refuses an empty list, and more than one input would have made
        // this a batch.
        if (a.files[0] == "-" && a.output.empty()) return usageError("standard input needs -o FILE (or -o - for standard output)");
        // No file to write beside: /dev/stdin.png would be made in /dev.
        if (a.output.empty() && descriptorNamed(a.files[0]) >= 0)
            return usageError(a.files[0] + " is a descriptor, not a file: give -o FILE (or -o - for standard output)");
        // Only the last extension is replaced: "a.b.tga" gives "a.b.png", and "photo", having
        // none, gives "photo.png".
        const std::string out = a.output.empty() ? fs::path(a.files[0]).replace_extension(".png").string() : a.output;
        jobs.push_back({a.files[0], out});
    }
    // Compressing on a few threads speeds up one file; several workers already
    // keep the processors busy, and more threads would only contend, as would
    // more than the processors the process may use.
    if (!a.encoderThreadsGiven)
        a.settings.encoderThreads =
            std::min<std::size_t>(a.settings.threads, jobs.size()) > 1 ? 1 : std::min(usableProcessors(), 4u);
    // The bar is drawn only when standard error is a terminal, which keeps it out of logs and
    // pipes. It has to be set before convertAll, which receives the settings.
    a.settings.progress = batch && !a.quiet && isatty(STDERR_FILENO) != 0;
    const ConvertSummary s = convertAll(module, jobs, a.settings);
    if (batch && !a.quiet) {
        std::fprintf(stderr, "qotga: converted %zu of %zu file%s, %zu failed", s.converted, jobs.size(), jobs.size() == 1 ? "" : "s",
                     s.failed);
        // Skipped outputs are mentioned only when there are some, and they do not count against
        // the exit status.
        if (s.skipped != 0) std::fprintf(stderr, ", %zu skipped", s.skipped);
        std::fprintf(stderr, "%s\n", foldersNotRead(notRead).c_str());
    }
    return s.failed == 0 && notRead == 0 ? 0 : 1;
}

// The program's own version is printed first, so it is shown even when the module cannot be
// loaded; that case returns 2.
int printVersion(const std::string& modulePath) {
    std::printf("qotga %s\n", QOTGA_VERSION);
    std::string error;
    std::unique_ptr<Module> module = Module::load(modulePath, error);
    if (!module) {
        std::fprintf(stderr, "qotga: %s\n", visibleText(error).c_str());
        return 2;
    }
    // Indexes 0 and 1 are the ones moduleIdentify has strings for. It returns nullptr for others,
    // which %s must not be given.
    std::printf("module: %s\n  %s\n  %s\n", module->path().c_str(), module->identify()(0), module->identify()(1));
    return 0;
}

// The options that take no value, for telling "--json=1" from "--bogus=1".
const std::set<std::string> kFlags = {"--json", "--stamp", "--keep-zero-alpha", "--rgb-palette", "--strip",
                                      "--no-clobber", "--tree", "--time", "--quiet"};

}  // namespace

// Settles the standard descriptors, parses everything, answers --help and --version, checks that
// the options fit the command, and only then loads the module and runs it. The descriptor loop
// must go upwards from 0: open returns the lowest free number, so each /dev/null lands on the
// closed descriptor being tested.
int main(int argc, char** argv) {
    // Standard descriptors the caller closed are taken by /dev/null, opened
    // the wrong way round so that using them still fails: otherwise a file
    // opened later would get that number, and messages meant for a closed
    // standard error would be written into an output.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (::fcntl(fd, F_GETFD) == -1) (void)::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    noteGivenDescriptors();
    // An output past the file size limit fails as a write, with its reason,
    // rather than killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    Arguments a;
    std::vector<std::string> args(argv + 1, argv + argc);
    bool help = false, version = false, optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A copy, because a "--option=value" argument is cut down to its name below.
        std::string s = args[i];
        // A lone "-" is an operand, standard input or a name, and after "--" so is everything
        // else.
        if (optionsEnd || s == "-" || s.empty() || s[0] != '-') {
            if (a.command.empty()) a.command = s;
            else a.files.push_back(s);
            continue;
        }
        if (s == "--") {
            optionsEnd = true;
            continue;
        }
        // --option=value
        std::string attached;
        bool hasAttached = false;
        // The first "=" divides, so "--module=a=b" has the value "a=b". Short options are not
        // split: "-o=x" matches no branch and is refused as unknown.
        if (s.rfind("--", 0) == 0 && s.find('=') != std::string::npos) {
            attached = s.substr(s.find('=') + 1);
            s = s.substr(0, s.find('='));
            hasAttached = true;
        }
        // Takes the attached value or else the next argument, stepping i past it so the loop does
        // not read it again. The next argument is taken even when it begins with "-", which is
        // what makes "-o -" work. An attached value may be empty, as in "--level=", so callers
        // test for that themselves.
        auto value = [&](std::string& into) {
            if (hasAttached) {
                into = attached;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        // False when a value was attached, so that "--json=1" matches no flag branch and reaches
        // the kFlags test at the end of the chain.
        auto flag = [&] { return !hasAttached; };
        std::string v;
        long n = 0;
        if (s == "--help" || s == "-h") {
            help = true;
        } else if (s == "--version") {
            version = true;
        } else if (s == "--module") {
            if (!value(a.module) || a.module.empty()) return usageError("--module needs a path");
        } else if (s == "--json" && flag()) {
            a.json = true;
            a.given.insert(s);
        } else if (s == "--stamp" && flag()) {
            a.settings.assembly.stamp = true;
            a.given.insert(s);
        } else if (s == "--keep-zero-alpha" && flag()) {
            a.settings.assembly.keepZeroAlpha = true;
            a.given.insert(s);
        } else if (s == "--alpha") {
            if (!value(v) || (v != "auto" && v != "keep" && v != "opaque")) return usageError("--alpha needs auto, keep or opaque");
            a.settings.assembly.alpha = v == "keep" ? AlphaPolicy::Keep : v == "opaque" ? AlphaPolicy::Opaque : AlphaPolicy::Auto;
            a.given.insert(s);
        } else if (s == "--rgb-palette" && flag()) {
            a.settings.assembly.expandPalette = true;
            a.given.insert(s);
        } else if (s == "--strip" && flag()) {
            a.settings.assembly.strip = true;
            a.given.insert(s);
        } else if ((s == "-n" || s == "--no-clobber") && flag()) {
            a.settings.outputRules.noClobber = true;
            a.given.insert(s);
        } else if (s == "--tree" && flag()) {
            a.tree = true;
            a.given.insert(s);
        } else if (s == "--time" && flag()) {
            a.time = true;
            a.given.insert(s);
        } else if (s == "--quiet" && flag()) {
            a.quiet = true;
            a.given.insert(s);
        } else if (s == "--memory") {
            // The setting is written straight into place, which is fine because parseMemory leaves
            // it alone on any refusal and both refusals return.
            const SizeText size = value(v) ? parseMemory(v, a.settings.memoryBudget) : SizeText::Malformed;
            if (size == SizeText::Malformed) return usageError("--memory needs a size in MiB, or with a K, M or G suffix");
            if (size == SizeText::TooLarge) return usageError("--memory " + v + " is too large (at most 8589934592G)");
            a.given.insert(s);
        } else if (s == "-o") {
            // One output only: a second would silently win over the first.
            if (a.given.count(s) != 0) return usageError("-o given twice");
            // An empty name (an unset variable in a script) would mean "next to the input".
            if (!value(a.output) || a.output.empty()) return usageError("-o needs a path");
            a.given.insert(s);
        } else if (s == "--level") {
            if (!value(v) || !parseCount(v, 0, 9, n)) return usageError("--level needs a number from 0 to 9");
            a.settings.compressionLevel = static_cast<int>(n);
            a.given.insert(s);
        } else if (s == "--threads") {
            if (!value(v) || !parseCount(v, 1, 64, n)) return usageError("--threads needs a number from 1 to 64");
            a.settings.encoderThreads = static_cast<unsigned>(n);
            a.encoderThreadsGiven = true;
            a.given.insert(s);
        } else if (s == "-j") {
            if (!value(v) || !parseCount(v, 0, 1024, n)) return usageError("-j needs a number from 0 to 1024");
            // 0 is replaced here by the number of usable processors, so the settings hold the
            // actual worker count when runConvert compares it with the number of jobs.
            a.settings.threads = n == 0 ? usableProcessors() : static_cast<unsigned>(n);
            a.given.insert(s);
        } else if (hasAttached && kFlags.count(s) != 0) {
            // By now s has lost its "=value". Names not in kFlags, such as "--bogus", go on to the
            // unknown option message instead.
            return usageError(s + " takes no value");
        } else {
            return usageError("unknown option " + s);
        }
    }
    // Comes before the checks on command and files, so "qotga --help" alone is enough. A malformed
    // option has already returned from the loop and wins over it.
    if (help) {
        std::fputs(kHelp, stdout);
        return standardOutputWritten() ? 0 : 1;
    }
    if (version) {
        const int status = printVersion(a.module);
        return standardOutputWritten() ? status : 1;
    }
    if (a.command.empty()) return usageError("no command given");
    if (a.command != "info" && a.command != "convert" && a.command != "check")
        return usageError("unknown command " + a.command);
    // The set is sorted, so with several options that do not fit, the one named is the first in
    // sort order, not the first typed.
    for (const std::string& option : a.given)
        if (!appliesTo(option, a.command)) return usageError(option + " does not apply to " + a.command);
    // Tested after parsing because the two may come in either order and a later --alpha replaces
    // an earlier one; the final values count.
    if (a.settings.assembly.keepZeroAlpha && a.settings.assembly.alpha == AlphaPolicy::Opaque)
        return usageError("--keep-zero-alpha keeps alpha that --alpha opaque drops: give one of them");
    if (a.files.empty()) return usageError("no input files");

    std::string error;
    // Left until the command line has passed the checks above, so a usage error is reported
    // without needing a module.
    std::unique_ptr<Module> module = Module::load(a.module, error);
    if (!module) {
        std::fprintf(stderr, "qotga: %s\n", visibleText(error).c_str());
        return 2;
    }
    const int status = a.command == "info" ? runInfo(*module, a) : a.command == "check" ? runCheck(*module, a) : runConvert(*module, a);
    // Output that did not get through turns any status into 1, even when each file was handled.
    return standardOutputWritten() ? status : 1;
}
