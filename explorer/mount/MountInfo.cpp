/*
 * Finds a mount in /proc/self/mountinfo by its mount point, undoing the kernel's octal escapes in
 * the point before comparing.
 */
#include "MountInfo.h"

#include <fstream>
#include <sstream>

namespace orvane {

std::string MountInfo::Unescape(const std::string& field)
{
    std::string text;
    text.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        // Only a backslash followed by three octal digits is decoded: \134 gives (1<<6)|(3<<3)|4 =
        // 92, a backslash. Any other backslash is kept as it is.
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            text += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

std::optional<MountInfo> MountInfo::Find(const std::string& point)
{
    std::ifstream info("/proc/self/mountinfo");
    std::optional<MountInfo> found;
    std::string line;
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        MountInfo mount;
        std::string id, parent, root;
        // The first five fields are the mount id, the parent id, the major:minor device, the root
        // within the file system and the mount point.
        fields >> id >> parent >> mount.device >> root >> mount.point;
        mount.point = Unescape(mount.point);
        if (mount.point != point)
            continue;
        // Optional fields, then " - ", then the type.
        const size_t separator = line.find(" - ");
        if (separator != std::string::npos)
            std::istringstream(line.substr(separator + 3)) >> mount.type;
        // There is no break here: a later line for the same point replaces an earlier one, so the
        // last mount stacked there is returned.
        found = mount;
    }
    return found;
}

} // namespace orvane
