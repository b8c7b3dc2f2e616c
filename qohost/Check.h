// Decoding a file without writing anything: the honest way to test files
// and to time the decoding alone.
#pragma once

#include <cstdint>
#include <string>

#include "HostError.h"
#include "ImageAssembly.h"
#include "MemoryBudget.h"

namespace qohost {

struct CheckResult {
    HostError error;  // none when every row decoded
    std::uint32_t width = 0, height = 0;
    double seconds = 0;  // from opening the input to its last row
};

// Decodes every row through the stream, holding none; `described`, when
// given, gets what the rows are.
HostError walkRows(QoFileAnalyzer& analyzer, QoStream& stream, const AssemblyOptions& options,
                   ImageDescription* described = nullptr);

// Reads every row of the input (a path, or "-" for standard input) as convert would.
CheckResult checkFile(QoFileAnalyzer& analyzer, const std::string& path, const AssemblyOptions& options,
                      MemoryBudget& budget);

}  // namespace qohost
