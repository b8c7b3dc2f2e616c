#include "BatchPlan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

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

std::vector<std::string> tgaFilesUnder(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (hasTgaExtension(it->path()) && it->is_regular_file(ec)) found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> expandFolders(const std::vector<std::string>& inputs) {
    std::vector<std::string> files;
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (input != "-" && fs::is_directory(input, ec)) {
            for (std::string& f : tgaFilesUnder(input)) files.push_back(std::move(f));
        } else {
            files.push_back(input);
        }
    }
    return files;
}

std::string pngNameFor(const std::string& input) { return fs::path(input).filename().replace_extension(".png").string(); }

BatchPlan planBatch(const std::vector<std::string>& inputs, const std::string& outputDir, bool tree) {
    struct Source {
        std::string path;  // as the user gave it, or found under a folder given
        fs::path absolute;
    };
    std::vector<Source> sources;
    std::vector<fs::path> folders;
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (input != "-" && fs::is_directory(input, ec)) {
            tree = true;
            folders.push_back(absoluteNormal(input));
            for (std::string& f : tgaFilesUnder(input)) sources.push_back({f, absoluteNormal(f)});
        } else {
            sources.push_back({input, absoluteNormal(input)});
            folders.push_back(absoluteNormal(input).parent_path());
        }
    }
    const fs::path common = commonFolder(folders);
    BatchPlan plan;
    std::map<std::string, std::vector<std::string>> byOutput;
    for (const Source& s : sources) {
        fs::path out = fs::path(outputDir);
        if (tree) out /= s.absolute.lexically_relative(common).parent_path();
        out /= pngNameFor(s.path);
        const std::string key = absoluteNormal(out).string();
        byOutput[key].push_back(s.path);
        plan.jobs.push_back({s.path, out.lexically_normal().string()});
    }
    for (const ConvertJob& job : plan.jobs) {
        const std::vector<std::string>& from = byOutput[absoluteNormal(job.output).string()];
        if (from.size() < 2 || from[0] != job.input) continue;
        std::string line = job.output + ":";
        for (std::size_t i = 0; i < from.size(); ++i) line += (i ? ", " : " ") + from[i];
        // --tree cannot part a file from itself: say so rather than suggest it.
        std::set<std::string> distinct;
        for (const std::string& f : from) distinct.insert(absoluteNormal(f).string());
        if (distinct.size() < from.size()) line += " (the same file given twice)";
        if (std::find(plan.clashes.begin(), plan.clashes.end(), line) == plan.clashes.end()) plan.clashes.push_back(line);
    }
    return plan;
}

}  // namespace qohost
