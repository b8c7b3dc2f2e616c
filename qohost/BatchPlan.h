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
    // Outputs that are (or link to) another input of the batch:
    // "OUT (from IN) is the input OTHER".
    std::vector<std::string> replacedInputs;
    // Folders under the inputs that could not be read: "FOLDER: reason".
    std::vector<std::string> unreadable;
    // Folders given that hold no .tga file.
    std::vector<std::string> empty;
    // Links to folders met under the folders given, which are not followed.
    std::vector<std::string> linked;
    // Whether outputs keep the inputs' folders (--tree, or a folder given).
    bool tree = false;
    // Whether keeping them would part inputs that clash (they come from different folders).
    bool treeWouldPart = false;
};

// Directories among inputs stand for every .tga file under them (any letter
// case) and imply tree. With tree, each output mirrors its input's path
// relative to the inputs' common folder under outputDir; without, it is
// outputDir/NAME.png.
BatchPlan planBatch(const std::vector<std::string>& inputs, const std::string& outputDir, bool tree);

// The .tga files (any letter case) under folder and its subfolders, sorted;
// each folder that cannot be read is added to unreadable as "FOLDER: reason",
// each link to a folder (not followed, so that no loop is walked) to linked.
std::vector<std::string> tgaFilesUnder(const std::string& folder, std::vector<std::string>& unreadable,
                                       std::vector<std::string>& linked);
// The inputs with each folder among them replaced by the .tga files under it;
// folders given that hold none are added to empty.
std::vector<std::string> expandFolders(const std::vector<std::string>& inputs, std::vector<std::string>& unreadable,
                                       std::vector<std::string>& empty, std::vector<std::string>& linked);

// NAME.png for NAME.tga (or any other extension).
std::string pngNameFor(const std::string& input);

}  // namespace qohost
