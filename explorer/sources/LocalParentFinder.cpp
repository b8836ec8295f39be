/*
 * Looks for a differencing disk's parent beside the child. It tries the locator's relative paths
 * first, then any locator path's last name matched case-insensitively against the folder's files.
 * The file it finds is opened as a LocalImageSource.
 */
#include "LocalParentFinder.h"

#include <algorithm>
#include <filesystem>

#include "LocalImageSource.h"
#include "ParentName.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

bool isRegularFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// A path the locator gives relative to the child ("..\base.vhdx", ".\base.vhdx").
bool isRelative(const std::string& path)
{
    // Empty paths, rooted paths and paths with a drive letter such as "C:" are not relative.
    return !path.empty() && path[0] != '/' && path[0] != '\\' && !(path.size() > 1 && path[1] == ':');
}

fs::path findBeside(const fs::path& folder, const VirtualDisk::ParentLink& link)
{
    // Taken by value so backslashes can be turned into slashes before the path is joined to the
    // folder.
    for (std::string path : link.paths) {
        std::replace(path.begin(), path.end(), '\\', '/');
        if (isRelative(path) && isRegularFile(folder / path))
            return (folder / path).lexically_normal();
    }
    for (const std::string& path : link.paths) {
        const std::string name = ParentBaseName(path);
        std::error_code error;
        // The error_code form ends the scan on an unreadable folder instead of throwing; the first
        // regular file that matches in iteration order wins.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (SameNameIgnoringCase(it->path().filename().string(), name) && isRegularFile(it->path()))
                return it->path().lexically_normal();
    }
    return {};
}

} // namespace

WrappedDisk::ParentFile LocalParentFinder::operator()(const std::string& childKey,
                                                      const VirtualDisk::ParentLink& link) const
{
    fs::path folder = fs::path(childKey).parent_path();
    // A bare child name has no parent folder, so the current folder is searched.
    if (folder.empty())
        folder = ".";
    const fs::path found = findBeside(folder, link);
    if (found.empty())
        return {};
    auto image = std::make_shared<LocalImageSource>();
    // A parent that is found but cannot be opened gives the same empty result as one not found.
    if (!image->open(found.string()).ok())
        return {};
    return {found.string(), image};
}

} // namespace orvane
