#include "BatchPlan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include "InputFile.h"
#include "OutputPath.h"

namespace qohost {

namespace {

namespace fs = std::filesystem;

bool hasTgaExtension(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".tga";
}

fs::path absoluteNormal(const fs::path& p) {
    std::error_code ec;
    const fs::path a = fs::absolute(p, ec);
    return (ec ? p : a).lexically_normal();
}

// Where a path lands once the kernel has followed its links: a link's ".."
// is the parent of its target, not the folder that holds the link, and a
// link to a file or folder not made yet is that file or folder. Folders that
// do not exist yet are taken as written.
fs::path physical(const fs::path& p) {
    if (const OutputPath walked = followOutputPath(p.string(), Missing::TakeAsMade); !walked.path.empty()) return walked.path;
    std::error_code ec;
    const fs::path a = fs::absolute(p, ec);
    const fs::path c = fs::weakly_canonical(ec ? p : a, ec);
    return ec ? absoluteNormal(p) : c;
}

fs::path commonFolder(const std::vector<fs::path>& folders) {
    if (folders.empty()) return {};
    fs::path common = folders[0];
    for (const fs::path& f : folders) {
        fs::path shared;
        auto a = common.begin(), b = f.begin();
        for (; a != common.end() && b != f.end() && *a == *b; ++a, ++b) shared /= *a;
        common = shared;
    }
    return common;
}

}  // namespace

std::vector<std::string> tgaFilesUnder(const std::string& folder, std::vector<std::string>& unreadable,
                                       std::vector<std::string>& linked) {
    std::vector<std::string> found;
    // One folder open at a time, so that a deep tree needs no more descriptors
    // than a flat one. Links to folders are not followed (no loops).
    std::vector<fs::path> pending = {fs::path(folder)};
    while (!pending.empty()) {
        const fs::path dir = pending.back();
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(dir, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            const bool isFolder = it->is_directory(typeError);
            if (isFolder && it->is_symlink(typeError)) linked.push_back(it->path().string());
            else if (isFolder) pending.push_back(it->path());
            else if (hasTgaExtension(it->path()) && it->is_regular_file(typeError)) found.push_back(it->path().string());
        }
        if (ec) unreadable.push_back(dir.string() + ": " + ec.message());
    }
    std::sort(found.begin(), found.end());
    std::sort(unreadable.begin(), unreadable.end());
    std::sort(linked.begin(), linked.end());
    return found;
}

// Drops the links to folders whose files are taken anyway: a folder given
// as an input, or one under a folder given (a loop among them).
void dropLinksIntoInputs(std::vector<std::string>& linked, const std::vector<std::string>& inputs) {
    std::vector<fs::path> given;
    std::error_code ec;
    for (const std::string& input : inputs)
        if (input != "-" && fs::is_directory(input, ec)) given.push_back(fs::weakly_canonical(input, ec));
    std::erase_if(linked, [&](const std::string& link) {
        const fs::path to = fs::weakly_canonical(link, ec);
        return std::any_of(given.begin(), given.end(), [&](const fs::path& g) {
            const fs::path inside = to.lexically_relative(g);
            return !inside.empty() && *inside.begin() != "..";
        });
    });
}

std::vector<std::string> expandFolders(const std::vector<std::string>& inputs, std::vector<std::string>& unreadable,
                                       std::vector<std::string>& empty, std::vector<std::string>& linked) {
    std::vector<std::string> files;
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (input != "-" && fs::is_directory(input, ec)) {
            std::vector<std::string> found = tgaFilesUnder(input, unreadable, linked);
            if (found.empty()) empty.push_back(input);
            for (std::string& f : found) files.push_back(std::move(f));
        } else {
            files.push_back(input);
        }
    }
    dropLinksIntoInputs(linked, inputs);
    return files;
}

std::string pngNameFor(const std::string& input) { return fs::path(input).filename().replace_extension(".png").string(); }

BatchPlan planBatch(const std::vector<std::string>& inputs, const std::string& outputDir, bool tree) {
    struct Source {
        std::string path;  // as the user gave it, or found under a folder given
        fs::path absolute;
    };
    BatchPlan plan;
    std::vector<Source> sources;
    std::vector<fs::path> folders;
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (input != "-" && fs::is_directory(input, ec)) {
            tree = true;
            folders.push_back(absoluteNormal(input));
            std::vector<std::string> found = tgaFilesUnder(input, plan.unreadable, plan.linked);
            if (found.empty()) plan.empty.push_back(input);
            for (std::string& f : found) sources.push_back({f, absoluteNormal(f)});
        } else {
            sources.push_back({input, absoluteNormal(input)});
            folders.push_back(absoluteNormal(input).parent_path());
        }
    }
    dropLinksIntoInputs(plan.linked, inputs);
    plan.tree = tree;
    const fs::path common = commonFolder(folders);
    std::map<std::string, std::vector<std::string>> byOutput;
    std::vector<std::string> landsAt;  // by job
    for (const Source& s : sources) {
        fs::path out = fs::path(outputDir);
        if (tree) out /= s.absolute.lexically_relative(common).parent_path();
        out /= pngNameFor(s.path);
        // The folder as given: opened as the user named it, where the kernel
        // resolves it; outputs compared where they really land.
        landsAt.push_back(physical(out).string());
        byOutput[landsAt.back()].push_back(s.path);
        plan.jobs.push_back({s.path, out.string()});
    }
    for (std::size_t j = 0; j < plan.jobs.size(); ++j) {
        const ConvertJob& job = plan.jobs[j];
        const std::vector<std::string>& from = byOutput[landsAt[j]];
        if (from.size() < 2 || from[0] != job.input) continue;
        std::string line = job.output + ":";
        for (std::size_t i = 0; i < from.size(); ++i) line += (i ? ", " : " ") + from[i];
        // --tree cannot part a file from itself: say so rather than suggest it.
        std::set<std::string> distinct;
        for (const std::string& f : from) distinct.insert(absoluteNormal(f).string());
        if (distinct.size() < from.size()) line += " (the same file given twice)";
        std::set<std::string> holders;
        for (const std::string& f : distinct) holders.insert(fs::path(f).parent_path().string());
        plan.treeWouldPart = plan.treeWouldPart || (!tree && holders.size() > 1);
        if (std::find(plan.clashes.begin(), plan.clashes.end(), line) == plan.clashes.end()) plan.clashes.push_back(line);
    }
    // An output that is another input (or a link to one) would replace that
    // input before it is read. Its own input is refused when it is opened.
    std::map<std::pair<dev_t, ino_t>, std::string> inputsByIdentity;
    for (const Source& s : sources)
        if (const FileIdentity id = identityOf(s.path); id.known) inputsByIdentity.emplace(std::pair{id.device, id.inode}, s.path);
    for (const ConvertJob& job : plan.jobs) {
        const FileIdentity out = identityOf(job.output);
        if (!out.known) continue;
        const auto it = inputsByIdentity.find({out.device, out.inode});
        if (it != inputsByIdentity.end() && !(identityOf(job.input) == out))
            plan.replacedInputs.push_back(job.output + " (from " + job.input + ") is the input " + it->second);
    }
    return plan;
}

}  // namespace qohost
