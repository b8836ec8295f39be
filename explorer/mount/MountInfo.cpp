#include "MountInfo.h"

#include <fstream>
#include <sstream>

namespace orvane {

std::optional<MountInfo> MountInfo::Find(const std::string& point)
{
    std::ifstream info("/proc/self/mountinfo");
    std::optional<MountInfo> found;
    std::string line;
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        MountInfo mount;
        std::string id, parent, root;
        fields >> id >> parent >> mount.device >> root >> mount.point;
        if (mount.point != point)
            continue;
        // Optional fields, then " - ", then the type.
        const size_t separator = line.find(" - ");
        if (separator != std::string::npos)
            std::istringstream(line.substr(separator + 3)) >> mount.type;
        found = mount;
    }
    return found;
}

} // namespace orvane
