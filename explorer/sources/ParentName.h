#pragma once
// The names a differencing disk's locator gives its parent, as this reader
// matches them against files: the last part of each path (Windows or POSIX
// separators), compared without regard to case.

#include <algorithm>
#include <cctype>
#include <string>

namespace orvane {

inline std::string ParentBaseName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

} // namespace orvane
