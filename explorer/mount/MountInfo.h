#pragma once
// This process's view of the mounts (/proc/self/mountinfo), read without
// touching any mounted file system: what a FUSE server may ask about its own
// mount while it is not yet serving.

#include <optional>
#include <string>

namespace orvane {

struct MountInfo {
    std::string device;        // "0:52"
    std::string point;         // as mounted, absolute
    std::string type;          // "fuse.orvane"

    // The mount at `point`, the last one listed when several are stacked there.
    static std::optional<MountInfo> Find(const std::string& point);
    // A field as the kernel writes it, with space, tab, newline and backslash
    // as octal escapes (\040 for a space), back to its text.
    static std::string Unescape(const std::string& field);
};

} // namespace orvane
