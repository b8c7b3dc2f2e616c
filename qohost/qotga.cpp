// qotga: inspect and convert TGA files through the vorodid70 module.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BatchPlan.h"
#include "Convert.h"
#include "InputFile.h"
#include "ModuleLoader.h"
#include "TgaInfo.h"

#ifndef QOTGA_VERSION
#define QOTGA_VERSION "0"
#endif

namespace {

namespace fs = std::filesystem;
using namespace qohost;

constexpr char kUsage[] =
    "usage: qotga info [--json] FILE...\n"
    "       qotga convert IN.tga [-o OUT.png] [options]\n"
    "       qotga convert -o DIR [-j N] [options] FILE|FOLDER...\n"
    "\n"
    "options:\n"
    "  --stamp            convert the postage stamp instead of the image\n"
    "  --keep-zero-alpha  keep an unspecified alpha channel even when it is all zero\n"
    "  --rgb-palette      write colour-mapped images as RGB instead of palette PNGs\n"
    "  --level N          PNG compression level 0-9 (default 2)\n"
    "  -o OUT             the output: a file, - for standard output, or a folder\n"
    "  -n, --no-clobber   leave existing outputs alone and report them as skipped\n"
    "  --tree             mirror the inputs' folders under -o DIR (implied for folder inputs)\n"
    "  --memory N         memory for rows held in reordering, for the whole run, in MiB\n"
    "                     (or with a K, M or G suffix; default 256M); beyond it they\n"
    "                     go to a temporary file\n"
    "  -j N               convert with N threads (default 1)\n"
    "  --module PATH      the module to load (default: QOTGA_MODULE, then next to qotga)\n"
    "  --help, --version\n"
    "\n"
    "exit status: 0 all files done, 1 some failed, 2 usage error\n";

int usageError(const std::string& message) {
    std::fprintf(stderr, "qotga: %s\n%s", message.c_str(), kUsage);
    return 2;
}

bool parseCount(const std::string& text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value >= low && value <= high;
}

struct Arguments {
    std::string command;
    std::vector<std::string> files;
    std::string output;
    std::string module;
    bool json = false;
    bool tree = false;
    ConvertSettings settings;
};

int runInfo(const Module& module, const Arguments& a) {
    std::unique_ptr<QoFileAnalyzer> analyzer = module.newAnalyzer();
    MemoryBudget budget(a.settings.memoryBudget);
    int failed = 0;
    for (const std::string& file : a.files) {
        HostError error;
        std::unique_ptr<InputFile> input = InputFile::open(file, budget, error);
        TgaInfo info;
        if (!input || !readInfo(*analyzer, input->stream(), info, error)) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), describe(error).c_str());
            ++failed;
            continue;
        }
        const std::string text = a.json ? infoJson(file, info) + "\n" : infoText(file, info);
        std::fputs(text.c_str(), stdout);
    }
    return failed == 0 ? 0 : 1;
}

bool parseMemory(const std::string& text, std::uint64_t& bytes) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    const std::string unit = end;
    unsigned shift = 20;
    if (unit == "K" || unit == "k") shift = 10;
    else if (unit == "G" || unit == "g") shift = 30;
    else if (!unit.empty() && unit != "M" && unit != "m") return false;
    if (n > (std::uint64_t{1} << (63 - shift))) return false;
    bytes = std::uint64_t{n} << shift;
    return true;
}

int runConvert(const Module& module, Arguments& a) {
    std::vector<ConvertJob> jobs;
    std::error_code ec;
    bool batch = a.files.size() > 1 || a.tree || (!a.output.empty() && a.output != "-" && fs::is_directory(a.output, ec));
    for (const std::string& f : a.files) batch = batch || (f != "-" && fs::is_directory(f, ec));
    if (batch) {
        if (a.output.empty() || a.output == "-") return usageError("converting several files needs -o DIR");
        for (const std::string& f : a.files)
            if (f == "-") return usageError("standard input is converted alone, with -o FILE");
        fs::create_directories(a.output, ec);
        if (!fs::is_directory(a.output, ec)) return usageError("-o " + a.output + " is not a directory");
        BatchPlan plan = planBatch(a.files, a.output, a.tree);
        if (!plan.clashes.empty()) {
            std::fprintf(stderr, "qotga: inputs that would write the same output (nothing converted; --tree keeps their folders apart):\n");
            for (const std::string& line : plan.clashes) std::fprintf(stderr, "  %s\n", line.c_str());
            return 2;
        }
        for (const ConvertJob& job : plan.jobs) fs::create_directories(fs::path(job.output).parent_path(), ec);
        jobs = std::move(plan.jobs);
    } else {
        if (a.files[0] == "-" && a.output.empty()) return usageError("standard input needs -o FILE (or -o - for standard output)");
        const std::string out = a.output.empty() ? fs::path(a.files[0]).replace_extension(".png").string() : a.output;
        jobs.push_back({a.files[0], out});
    }
    a.settings.progress = batch && isatty(STDERR_FILENO) != 0;
    const ConvertSummary s = convertAll(module, jobs, a.settings);
    if (batch) {
        std::fprintf(stderr, "qotga: converted %zu of %zu files, %zu failed", s.converted, jobs.size(), s.failed);
        if (s.skipped != 0) std::fprintf(stderr, ", %zu skipped", s.skipped);
        std::fputc('\n', stderr);
    }
    return s.failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        std::string v;
        long n = 0;
        if (s == "--help" || s == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (s == "--version") {
            std::printf("qotga %s\n", QOTGA_VERSION);
            return 0;
        } else if (s == "--json") {
            a.json = true;
        } else if (s == "--stamp") {
            a.settings.assembly.stamp = true;
        } else if (s == "--keep-zero-alpha") {
            a.settings.assembly.keepZeroAlpha = true;
        } else if (s == "-n" || s == "--no-clobber") {
            a.settings.outputRules.noClobber = true;
        } else if (s == "--tree") {
            a.tree = true;
        } else if (s == "--memory") {
            if (!value(v) || !parseMemory(v, a.settings.memoryBudget))
                return usageError("--memory needs a size in MiB, or with a K, M or G suffix");
        } else if (s == "--rgb-palette") {
            a.settings.assembly.expandPalette = true;
        } else if (s == "-o") {
            if (!value(a.output)) return usageError("-o needs a path");
        } else if (s == "--module") {
            if (!value(a.module)) return usageError("--module needs a path");
        } else if (s == "--level") {
            if (!value(v) || !parseCount(v, 0, 9, n)) return usageError("--level needs a number from 0 to 9");
            a.settings.compressionLevel = static_cast<int>(n);
        } else if (s == "-j") {
            if (!value(v) || !parseCount(v, 1, 1024, n)) return usageError("-j needs a number from 1 to 1024");
            a.settings.threads = static_cast<unsigned>(n);
        } else if (!s.empty() && s[0] == '-' && s != "-") {
            return usageError("unknown option " + s);
        } else if (a.command.empty()) {
            a.command = s;
        } else {
            a.files.push_back(s);
        }
    }
    if (a.command.empty()) return usageError("no command given");
    if (a.command != "info" && a.command != "convert") return usageError("unknown command " + a.command);
    if (a.files.empty()) return usageError("no input files");

    std::string error;
    std::unique_ptr<Module> module = Module::load(a.module, error);
    if (!module) {
        std::fprintf(stderr, "qotga: %s\n", error.c_str());
        return 2;
    }
    return a.command == "info" ? runInfo(*module, a) : runConvert(*module, a);
}
