// Conversion of TGA files to PNG, one file or a batch over worker threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostError.h"
#include "ImageAssembly.h"
#include "MemoryBudget.h"
#include <qotgard/host/kit/ModuleLoader.h>
#include "OutputFile.h"

namespace qohost {

struct ConvertJob {
    std::string input;   // a path, or "-" for standard input
    std::string output;  // a path, or "-" for standard output
};

struct ConvertSettings {
    AssemblyOptions assembly;
    OutputRules outputRules;
    int compressionLevel = 2;
    unsigned threads = 1;         // files converted at once
    unsigned encoderThreads = 1;  // threads compressing each file's PNG
    std::uint64_t memoryBudget = MemoryBudget::kDefault;  // for the whole run
    bool progress = false;  // a progress bar on stderr
};

enum class Outcome { Converted, Skipped, Failed };

struct ConvertResult {
    Outcome outcome = Outcome::Failed;
    HostError error;  // why it failed or was skipped
};

// Converts one file with the given analyzer, drawing held rows from budget.
ConvertResult convertFile(QoFileAnalyzer& analyzer, const ConvertJob& job, const ConvertSettings& settings,
                          MemoryBudget& budget);

struct ConvertSummary {
    std::size_t converted = 0;  // outputs put in place
    std::size_t skipped = 0;
    std::size_t failed = 0;
};

// Converts every job; failures and skips are reported on stderr as "FILE: reason".
ConvertSummary convertAll(const Module& module, const std::vector<ConvertJob>& jobs, const ConvertSettings& settings);

}  // namespace qohost
