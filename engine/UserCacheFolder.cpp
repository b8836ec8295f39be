/*
 * Works out the per-user cache folder from XDG_CACHE_HOME, then HOME, then a fixed folder under
 * /tmp. Make then creates that folder together with every missing parent.
 */
#include "UserCacheFolder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace orvane {

namespace {

bool isAbsolute(const char* path)
{
    return path && path[0] == '/';
}

std::string withoutTrailingSlashes(std::string path)
{
    // A lone "/" is kept, so the root stays a path: "/home/u//" becomes "/home/u".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string UserCacheFolder::Default()
{
    return For(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
}

std::string UserCacheFolder::For(const char* xdgCacheHome, const char* home)
{
    // Only an absolute value is taken; an unset, empty or relative one falls through to the next
    // choice.
    if (isAbsolute(xdgCacheHome))
        return withoutTrailingSlashes(xdgCacheHome) + "/orvane";
    if (isAbsolute(home))
        return withoutTrailingSlashes(home) + "/.cache/orvane";
    return "/tmp/orvane-cache";
}

bool UserCacheFolder::Make(const std::string& path)
{
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // Creates every prefix that ends before a slash, then the whole path. For "/a/b" that is "/a",
    // then "/a/b"; the root itself is never created.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        const std::string partial = path.substr(0, i);
        // EEXIST is accepted even when the name belongs to a file; the stat below catches that
        // case for the final folder.
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

} // namespace orvane
