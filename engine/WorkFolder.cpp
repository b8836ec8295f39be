/*
 * Names a container's work folder and its cache files by MD5, and keeps the folder tied to one
 * container file. ContainerIdentity takes size, modification time and inode from stat; Serialize
 * writes them after the cache format number, and Parse reads them back. Create makes the folder
 * that BindTo then reads and writes in. BindTo compares the recorded identity with the current one
 * and, on any difference or an unreadable record, deletes the folder's regular files before
 * writing the new record.
 */
#include "WorkFolder.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Md5.h"

namespace orvane {

bool ContainerIdentity::Of(const std::string& path, ContainerIdentity& out)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    out = Of(st);
    return true;
}

ContainerIdentity ContainerIdentity::Of(const struct stat& st)
{
    ContainerIdentity identity;
    identity.size = uint64_t(st.st_size);
    identity.modifiedSeconds = int64_t(st.st_mtim.tv_sec);
    identity.modifiedNanoseconds = int64_t(st.st_mtim.tv_nsec);
    identity.inode = uint64_t(st.st_ino);
    return identity;
}

std::string ContainerIdentity::Serialize() const
{
    std::ostringstream text;
    // The nanoseconds are written without padding, so 5 ns gives "mtime 12.5"; Parse reads that
    // part back as an integer, 5, so the value survives the round trip.
    text << "caches " << WorkFolder::kCacheFormat << "\n" << "size " << size << "\nmtime " << modifiedSeconds << "." << modifiedNanoseconds << "\ninode " << inode << "\n";
    return text.str();
}

bool ContainerIdentity::Parse(const std::string& text, ContainerIdentity& out)
{
    unsigned long long size = 0, inode = 0;
    long long seconds = 0, nanoseconds = 0;
    int format = 0;
    // All five fields must match, and the format must equal kCacheFormat, so raising kCacheFormat
    // makes every older record fail here and its caches get dropped.
    if (std::sscanf(text.c_str(), "caches %d\nsize %llu\nmtime %lld.%lld\ninode %llu", &format, &size, &seconds,
                    &nanoseconds, &inode) != 5
        || format != WorkFolder::kCacheFormat)
        return false;
    out.size = size;
    out.modifiedSeconds = seconds;
    out.modifiedNanoseconds = nanoseconds;
    out.inode = inode;
    return true;
}

std::string WorkFolder::NameFor(const std::string& containerPath)
{
    return Md5::ToHex(Md5::Compute(containerPath.data(), containerPath.size()));
}

std::string WorkFolder::CacheName(uint32_t low, uint32_t high)
{
    uint8_t identifier[8];
    for (int i = 0; i < 4; ++i) {
        // Bytes go low first: low = 0x04030201 fills identifier[0..3] with 01 02 03 04.
        identifier[i] = uint8_t(low >> (8 * i));
        identifier[4 + i] = uint8_t(high >> (8 * i));
    }
    return Md5::ToHex(Md5::Compute(identifier, sizeof identifier));
}

WorkFolder::WorkFolder(std::string root, std::string name) : name_(std::move(name))
{
    path_ = root.empty() ? name_ : root + "/" + name_;
}

bool WorkFolder::Create() const
{
    if (::mkdir(path_.c_str(), 0755) == 0)
        return true;
    struct stat st {};
    // errno is read before stat can change it; an existing entry counts only when it is a
    // directory, so a plain file of that name fails.
    return errno == EEXIST && ::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WorkFolder::BindTo(const ContainerIdentity& identity) const
{
    const std::string idPath = FilePath(kIdentityFileName);
    std::ifstream in(idPath);
    std::stringstream recorded;
    recorded << in.rdbuf();
    ContainerIdentity previous;
    // A missing or unreadable record fails `in.good()` or Parse, and is treated like a record of
    // another file.
    bool same = in.good() && ContainerIdentity::Parse(recorded.str(), previous) && previous == identity;
    if (same)
        return false;
    // Removal comes before the new record is written, so a record never sits beside caches from
    // another file.
    RemoveCacheFiles();
    std::ofstream out(idPath, std::ios::trunc);
    out << identity.Serialize();
    return true;
}

void WorkFolder::RemoveCacheFiles() const
{
    DIR* dir = ::opendir(path_.c_str());
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir)) {
        std::string file = FilePath(entry->d_name);
        struct stat st {};
        // lstat leaves symlinks and subfolders alone; the record file is regular too and is
        // deleted here, then rewritten by BindTo.
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(file.c_str());
    }
    ::closedir(dir);
}

} // namespace orvane
