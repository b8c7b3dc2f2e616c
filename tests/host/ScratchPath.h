// A folder of a test's own under the tests' temporary directory, named after
// the test and this process, so that test runs side by side (two build
// trees, the sanitizer build beside the plain one) do not clear each other's
// files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

inline std::filesystem::path scratchPath(const std::string& name) {
    return std::filesystem::path(::testing::TempDir()) / ("qotga_" + name + "_" + std::to_string(::getpid()));
}
