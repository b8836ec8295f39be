/*
 * Picks the path a save writes to and renames that file to the chosen name once the save has
 * ended.
 */
#include "PartialFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace orvane {

PartialFile::PartialFile(std::string path) : final_(std::move(path))
{
    struct stat info {};
    // A path that exists and is no regular file is written in place; a missing path fails stat and
    // so gets the suffix.
    const bool special = ::stat(final_.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    writing_ = special ? final_ : final_ + kSuffix;
}

bool PartialFile::Finish(std::string& error) const
{
    if (writing_ == final_ || std::rename(writing_.c_str(), final_.c_str()) == 0)
        return true;
    error = final_ + ": " + std::strerror(errno);
    return false;
}

} // namespace orvane
