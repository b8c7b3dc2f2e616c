// Runs the qotga command as a user would, without a shell, for the host's
// end-to-end tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TgaBuilder.h"

struct CommandResult {
    int status = -1;  // the exit status, or -1 when a signal ended it
    int signal = 0;
    std::string out, err;
};

// Starts qotga with args; its standard output and error go to files in
// scratch, its standard input comes from stdinPath (or /dev/null).
pid_t startQotga(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                 const std::string& stdinPath = "/dev/null");
CommandResult waitQotga(pid_t pid, const std::filesystem::path& scratch);
CommandResult runQotga(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                       const std::string& stdinPath = "/dev/null");

Bytes readBytes(const std::filesystem::path& p);
void writeBytes(const std::filesystem::path& p, const Bytes& bytes);

// A device on which every write fails for want of space: one made in dir when
// running as root (so that no test ever writes to a path outside its folder
// that it could replace), else /dev/full; empty when there is none.
std::string fullDevice(const std::filesystem::path& dir);
// Whether files in dir can be made with no name and named later, as qotga
// makes its outputs where the file system allows.
bool unnamedFilesIn(const std::filesystem::path& dir);

// Gives folder a default access list (group read-write for user 1000, other
// read), so that new files in it take their permissions from it rather than
// from the umask; false where the file system has no access lists.
bool giveDefaultAccessList(const std::filesystem::path& folder);

// A fresh folder per test, removed afterwards.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path dir;
};
