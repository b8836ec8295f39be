#pragma once
// exFAT images made at test time: `mkfs.exfat` makes the file system, and it
// is filled through a mount (FUSE's exfat on a loop device), since no tool
// fills one without mounting it. Only root with loop devices and FUSE can;
// the reason is said otherwise.

#include <functional>
#include <string>

namespace orvane::testing {

// "" when exFAT images can be made here, else why not.
std::string WhyNoExfatImages();
// Makes IMAGE of `size` (e.g. "64M") and calls `fill` with the mounted
// folder; unmounts and detaches it in every case. "" when it worked, else why not.
std::string MakeExfatImage(const std::string& image, const std::string& size,
                           const std::function<void(const std::string& mounted)>& fill);

} // namespace orvane::testing
