#pragma once
// The per-container cache folder. Its name is the MD5 of the container path
// (32 upper-case hex digits); cache files inside it are named by the MD5 of an
// 8-byte identifier. The folder also records which file it was built from, so a
// different container later placed at the same path does not inherit its caches.

#include <cstdint>
#include <string>

struct stat;

namespace orvane {

struct ContainerIdentity {
    uint64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    uint64_t inode = 0;

    bool operator==(const ContainerIdentity& o) const
    {
        return size == o.size && modifiedSeconds == o.modifiedSeconds
            && modifiedNanoseconds == o.modifiedNanoseconds && inode == o.inode;
    }
    bool operator!=(const ContainerIdentity& o) const { return !(*this == o); }

    // false when the file cannot be examined.
    static bool Of(const std::string& path, ContainerIdentity& out);
    static ContainerIdentity Of(const struct stat& st);
    std::string Serialize() const;
    static bool Parse(const std::string& text, ContainerIdentity& out);
};

class WorkFolder {
public:
    static constexpr const char* kIdentityFileName = "container.id";
    // Raised whenever a cache's contents change meaning: older caches are then rebuilt.
    // 3: a full file's allocation list may leave out its sparse blocks (numbered records).
    static constexpr int kCacheFormat = 3;

    static std::string NameFor(const std::string& containerPath);
    // Cache file name for an identifier written as two little-endian u32s, low first.
    static std::string CacheName(uint32_t low, uint32_t high);

    // `root` is the folder in which work folders are made; empty means the
    // current working directory.
    WorkFolder(std::string root, std::string name);

    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    std::string FilePath(const std::string& fileName) const { return path_ + "/" + fileName; }

    // Creates the folder (an existing one is reused); false when it cannot be made.
    bool Create() const;
    // Empties the folder's caches when they were built from another file than
    // `identity`, then records `identity`. Returns true when caches were dropped.
    bool BindTo(const ContainerIdentity& identity) const;

private:
    void RemoveCacheFiles() const;

    std::string name_;
    std::string path_;
};

} // namespace orvane
