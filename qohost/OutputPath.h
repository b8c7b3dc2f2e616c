// Where an output's path leads once its symbolic links are followed: a file
// to replace (or to make), or a descriptor the process was given.
#pragma once

#include <string>

namespace qohost {

// A descriptor, closed with its holder.
class HeldDescriptor {
public:
    HeldDescriptor() = default;
    explicit HeldDescriptor(int fd) : fd_(fd) {}
    HeldDescriptor(HeldDescriptor&& other) noexcept : fd_(other.release()) {}
    HeldDescriptor& operator=(HeldDescriptor&& other) noexcept;
    HeldDescriptor(const HeldDescriptor&) = delete;
    HeldDescriptor& operator=(const HeldDescriptor&) = delete;
    ~HeldDescriptor();
    int get() const { return fd_; }
    int release();

private:
    int fd_ = -1;
};

struct OutputPath {
    std::string path;     // links followed; empty when refused or a descriptor
    int descriptor = -1;  // the descriptor the path names, or -1
    std::string refusal;  // why the path is not followed, when it is not
    // The folder the path ends in, held open, and the name in it: what is
    // done to the output later is done there, even if a folder on the way is
    // renamed or replaced by a link meanwhile. Not held where the walk could
    // not open the folders.
    HeldDescriptor folder;
    std::string name;

    // The path to give the system for the output: through the held folder
    // (/proc/self/fd/N/name) where there is one and /proc shows it, else path.
    std::string reach() const;
    bool held() const;
};

// Follows the links of target's every part, one at a time, as the kernel
// does: each name is looked up in the folder reached so far, and a link is
// read from the very entry that was looked at, so that a link put there
// meanwhile is not followed unchecked. Any name of a descriptor the process
// holds (/dev/stdout, /dev/stderr, /dev/stdin, /dev/fd/N, /proc/self/fd/N,
// /proc/thread-self/fd/N, however spelt, or a link to one) is that
// descriptor. A link in a sticky folder that anyone may write, as the file's
// name or as a folder on the way to it, is followed only when the caller or
// the folder's owner owns it, as the kernel's protection of such folders
// allows: another user's link there is refused. A name on the way that is
// missing or not a folder is refused as the system would refuse it.
enum class Missing {
    Fail,         // a missing folder fails the path, as for the system
    Make,         // made, with the permissions any new folder gets
    TakeAsMade,   // taken as the folder that will be made (only path is given)
};
OutputPath followOutputPath(const std::string& target, Missing folders = Missing::Fail);

// The same walk, making the folders that are missing on the way (and the
// last name, as a folder).
OutputPath makeFolders(const std::string& folder);

// The descriptor path names (as above), or -1.
int descriptorNamed(const std::string& path);

// Whether path is spelt as a descriptor (/dev/fd/N and the like) that the
// process was not given: one of its own, which no input or output may name.
bool namesDescriptorNotGiven(const std::string& path);

// Notes the descriptors the process holds now, before it opens any of its
// own (the walk's folders, inputs, temporary files): only these are
// descriptors a path may name; /dev/fd/N of any other is a path like any
// other. Until it is called, every open descriptor counts.
void noteGivenDescriptors();

}  // namespace qohost
