/*
 * Maps a partition type code to a file system kind and opens a reader for that kind. In this build
 * OpenFileSystem returns no volume for any kind and always explains why in `problem`.
 */
#include "FileSystemOpener.h"

namespace orvane {

FileSystemKind FileSystemKindOf(uint16_t typeCode)
{
    switch (typeCode) {
    // Codes 7 and 235 give NTFS, 131 gives ext, and every other code gives None.
    case 7:
    case 235:
        return FileSystemKind::Ntfs;
    case 131:
        return FileSystemKind::Ext;
    default:
        return FileSystemKind::None;
    }
}

std::unique_ptr<FileSystemVolume> OpenFileSystem(FileSystemKind kind, const ByteSource&, uint64_t, std::string& problem)
{
    switch (kind) {
    case FileSystemKind::Ntfs:
        problem = "the NTFS reader is not part of this build";
        return nullptr;
    case FileSystemKind::Ext:
        problem = "the ext reader is not part of this build";
        return nullptr;
    case FileSystemKind::None:
        break;
    }
    problem = "no file system reader for this partition";
    return nullptr;
}

} // namespace orvane
