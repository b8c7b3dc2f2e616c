// Where an output's path leads once its symbolic links are followed: a file
// to replace (or to make), or a descriptor the process was given.
#pragma once

#include <string>

namespace qohost {

struct OutputPath {
    std::string path;     // links followed; empty when refused or a descriptor
    int descriptor = -1;  // the descriptor the path names, or -1
    std::string refusal;  // why the path is not followed, when it is not
};

// Follows the links of target's every part, one at a time. Any name of a
// descriptor the process holds (/dev/stdout, /dev/stderr, /dev/stdin,
// /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N, however spelt, or a
// link to one) is that descriptor. A link in a sticky folder that anyone may
// write, as the file's name or as a folder on the way to it, is followed only
// when the caller or the folder's owner owns it, as the kernel's protection
// of such folders allows: another user's link there is refused.
OutputPath followOutputPath(const std::string& target);

// The descriptor path names (as above), or -1.
int descriptorNamed(const std::string& path);

}  // namespace qohost
