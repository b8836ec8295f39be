/*
 * Decides which reader a partition gets and builds that reader. ChooseFileSystem runs every prober
 * over the partition's bytes and falls back to the type code only when none claims them.
 * OpenFileSystem maps the chosen kind onto one reader type and mounts it through the shared
 * template. That template constructs the reader over the disk, mounts it at the partition's first
 * LBA and only then hands it out as a FileSystemVolume.
 */
#include "FileSystemOpener.h"

#include "ExfatVolume.h"
#include "ExtVolume.h"
#include "FatVolume.h"
#include "NtfsVolume.h"
#include "XfsVolume.h"

namespace orvane {

namespace {

// Mounts a reader of type Volume at `firstLba`: the volume, or why not.
template <class Volume>
MountedVolume mounted(const ByteSource& disk, uint64_t firstLba)
{
    // The reader has to exist before mount can be called on it. If mount fails, the unique_ptr
    // frees it on return, so only a mounted volume ever leaves this function.
    auto volume = std::make_unique<Volume>(disk);
    const ReadResult mount = volume->mount(firstLba);
    // The failed ReadResult is returned as the outcome, so the caller sees the reader's own reason
    // for refusing.
    if (!mount.ok())
        return mount;
    // Casting to the base pointer lets one return type serve every reader.
    return std::unique_ptr<FileSystemVolume>(std::move(volume));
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
    case 1:
    case 4:
    case 6:
    case 11:
    case 12:
    case 14:
        return FileSystemKind::Fat;
    default:
        return FileSystemKind::None;
    }
}

const std::vector<FileSystemProber>& FileSystemProbers()
{
    static const std::vector<FileSystemProber> probers = {
        {FileSystemKind::Ntfs, "NTFS", NtfsVolume::Probe},
        {FileSystemKind::Ext, "ext", ExtVolume::Probe},
        {FileSystemKind::Fat, "FAT", FatVolume::Probe},
        {FileSystemKind::Exfat, "exFAT", ExfatVolume::Probe},
        {FileSystemKind::Xfs, "XFS", XfsVolume::Probe},
    };
    return probers;
}

ReadOutcome<FileSystemKind> ChooseFileSystem(const ByteSource& disk, uint64_t firstLba, uint16_t typeCode,
                                             const std::vector<FileSystemProber>& probers)
{
    // Every prober is asked, rather than stopping at the first match, so that a second claimant is
    // always noticed.
    std::vector<const FileSystemProber*> claimants;
    for (const FileSystemProber& prober : probers)
        if (prober.claims(disk, firstLba))
            claimants.push_back(&prober);
    if (claimants.size() > 1) {
        std::string names;
        for (size_t i = 0; i < claimants.size(); ++i)
            names += (i == 0 ? "" : i + 1 == claimants.size() ? " and " : ", ") + claimants[i]->name;
        return ReadOutcome<FileSystemKind>::Failed(
            ReadProblem::Corrupt, "the partition at LBA " + std::to_string(firstLba) + " is claimed by more than one file system reader ("
                                      + names + "): which one it holds cannot be told, so none is mounted");
    }
    if (claimants.size() == 1)
        return claimants.front()->kind;
    // Reached only when no prober claimed the bytes. For example, type 7 still yields Ntfs and
    // type 131 yields Ext, and the chosen reader's mount then reports its own failure.
    const FileSystemKind byType = FileSystemKindOf(typeCode);
    if (byType == FileSystemKind::None)
        return ReadOutcome<FileSystemKind>::Failed(
            ReadProblem::Unsupported,
            "partition type " + std::to_string(typeCode) + " holds no file system this reader opens");
    return byType;
}

MountedVolume OpenFileSystem(FileSystemKind kind, const ByteSource& disk, uint64_t firstLba)
{
    switch (kind) {
    case FileSystemKind::Ntfs:
        return mounted<NtfsVolume>(disk, firstLba);
    case FileSystemKind::Ext:
        return mounted<ExtVolume>(disk, firstLba);
    case FileSystemKind::Fat:
        return mounted<FatVolume>(disk, firstLba);
    case FileSystemKind::Exfat:
        return mounted<ExfatVolume>(disk, firstLba);
    case FileSystemKind::Xfs:
        return mounted<XfsVolume>(disk, firstLba);
    // None leaves the switch and ends in the shared Unsupported failure, as does any value outside
    // the listed kinds.
    case FileSystemKind::None:
        break;
    }
    return MountedVolume::Failed(ReadProblem::Unsupported, "no file system reader for this partition");
}

} // namespace orvane
