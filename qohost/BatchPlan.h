// The output of every input of a batch, decided before any conversion starts.
#pragma once

#include <string>
#include <vector>

#include "Convert.h"

namespace qohost {

struct BatchPlan {
    std::vector<ConvertJob> jobs;
    // Outputs two or more inputs would write, one line each: "OUT: IN, IN".
    std::vector<std::string> clashes;
};

// Directories among inputs stand for every .tga file under them (any letter
// case) and imply tree. With tree, each output mirrors its input's path
// relative to the inputs' common folder under outputDir; without, it is
// outputDir/NAME.png.
BatchPlan planBatch(const std::vector<std::string>& inputs, const std::string& outputDir, bool tree);

// The .tga files (any letter case) under folder and its subfolders, sorted.
std::vector<std::string> tgaFilesUnder(const std::string& folder);
// The inputs with each folder among them replaced by the .tga files under it.
std::vector<std::string> expandFolders(const std::vector<std::string>& inputs);

// NAME.png for NAME.tga (or any other extension).
std::string pngNameFor(const std::string& input);

}  // namespace qohost
