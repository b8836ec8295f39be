#include "FileSystemOpener.h"

#include "ExtVolume.h"
#include "NtfsVolume.h"

namespace orvane {

namespace {

// Mounts a reader of type Volume at `firstLba`: the volume, or null with its error text.
template <class Volume>
std::unique_ptr<FileSystemVolume> mounted(const ByteSource& disk, uint64_t firstLba, std::string& problem)
{
    auto volume = std::make_unique<Volume>(disk);
    if (volume->mount(firstLba) != 0) {
        problem = volume->errorText();
        return nullptr;
    }
    return volume;
}

} // namespace

FileSystemKind FileSystemKindOf(uint16_t typeCode)
{
    switch (typeCode) {
    case 7:
    case 235:
        return FileSystemKind::Ntfs;
    case 131:
        return FileSystemKind::Ext;
    default:
        return FileSystemKind::None;
    }
}

std::unique_ptr<FileSystemVolume> OpenFileSystem(FileSystemKind kind, const ByteSource& disk, uint64_t firstLba,
                                                 std::string& problem)
{
    switch (kind) {
    case FileSystemKind::Ntfs:
        return mounted<NtfsVolume>(disk, firstLba, problem);
    case FileSystemKind::Ext:
        return mounted<ExtVolume>(disk, firstLba, problem);
    case FileSystemKind::None:
        break;
    }
    problem = "no file system reader for this partition";
    return nullptr;
}

} // namespace orvane
