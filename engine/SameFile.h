#pragma once
// Whether two paths name the same file: outputs are checked against the
// container, which is never written.

#include <string>
#include <sys/stat.h>

namespace orvane {

inline bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace orvane
