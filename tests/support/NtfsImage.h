#pragma once
// NTFS images made by the real tools for the disk tests: mkntfs formats a
// sparse image file and ntfs-3g mounts it through FUSE, so that a test writes
// its tree with ordinary file calls and then reads the image as a disk. Every
// command runs with a timeout; the image is unmounted on destruction.

#include <cstdint>
#include <string>

#include "ShellQuoted.h"

namespace orvane::testing {

// "" when mkntfs, ntfs-3g and /dev/fuse are there; otherwise what is missing.
std::string NtfsToolsMissing();

// Runs `command` through the shell, killed after `seconds`; its exit status (-1 when it did not exit).
int RunShell(const std::string& command, int seconds = 60);
// Standard output of `command` (run as RunShell does), "" when it failed.
std::string ShellOutput(const std::string& command, int seconds = 60);

// The MFT record number The Sleuth Kit gives the file at `path` ('/'-separated,
// from the root) in `image`, or -1 when ifind is missing or does not find it.
int64_t SleuthkitNode(const std::string& image, const std::string& path);

class NtfsImage {
public:
    // Formats a sparse image of `mebibytes` MiB at `image` (mkntfsOptions such as
    // "-c 1024" are passed on) and mounts it at `mountPoint`, made when missing.
    NtfsImage(std::string image, std::string mountPoint, int mebibytes, const std::string& mkntfsOptions = "",
              const std::string& mountOptions = "");
    ~NtfsImage();
    NtfsImage(const NtfsImage&) = delete;
    NtfsImage& operator=(const NtfsImage&) = delete;

    // "" when the image is formatted and mounted, otherwise what failed.
    const std::string& error() const { return error_; }
    const std::string& image() const { return image_; }
    // A path inside the mounted file system.
    std::string at(const std::string& relative) const { return mountPoint_ + "/" + relative; }

    // Unmounts, so that the image holds everything written; false (and error() says why) when it could not.
    bool unmount();

private:
    std::string image_;
    std::string mountPoint_;
    bool mounted_ = false;
    std::string error_;
};

} // namespace orvane::testing
