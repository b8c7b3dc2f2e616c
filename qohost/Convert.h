// Conversion of TGA files to PNG, one file or a batch over worker threads.
#pragma once

#include <string>
#include <vector>

#include "ImageAssembly.h"
#include "ModuleLoader.h"

namespace qohost {

struct ConvertJob {
    std::string input;
    std::string output;
};

struct ConvertSettings {
    AssemblyOptions assembly;
    int compressionLevel = 2;
    unsigned threads = 1;
    bool progress = false;  // a progress bar on stderr
};

// Converts one file with the given analyzer; error names the reason.
bool convertFile(QoFileAnalyzer& analyzer, const ConvertJob& job, const ConvertSettings& settings,
                 std::string& error);

// Converts every job; errors are reported on stderr as "FILE: reason".
// Returns the number of jobs that failed.
std::size_t convertAll(const Module& module, const std::vector<ConvertJob>& jobs, const ConvertSettings& settings);

}  // namespace qohost
