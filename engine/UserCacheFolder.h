#pragma once
// Where work folders and logs go when the user names no place: the user's
// cache folder, $XDG_CACHE_HOME/orvane, else ~/.cache/orvane. The window and
// the command line share it, so each reuses the caches the other made.

#include <string>

namespace orvane {

class UserCacheFolder {
public:
    // The folder for the environment of this process.
    static std::string Default();
    // The folder for these values of XDG_CACHE_HOME and HOME (either may be
    // null). A relative XDG_CACHE_HOME is ignored, as the XDG rules ask; with
    // neither variable usable the answer is "/tmp/orvane-cache", never a
    // folder relative to the current one.
    static std::string For(const char* xdgCacheHome, const char* home);
    // The folder of log files below `root`.
    static std::string LogFolder(const std::string& root) { return root + "/logs"; }
    // Creates `path` and its missing parents; an existing folder is fine.
    // False (errno set) when it cannot be made or is not a folder.
    static bool Make(const std::string& path);
};

} // namespace orvane
