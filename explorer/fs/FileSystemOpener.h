#pragma once
// Which file system a partition holds, and the one place that creates the
// reader for it. The partition's bytes decide: each reader probes them and
// says whether they are its kind. Only when none claims them does the type
// code choose (so that the reader it names says why it refuses them); two
// readers that both claim a partition are an error, never a guess.
// PartitionVolume mounts through a VolumeOpener so that tests can mount a
// volume of their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "FileSystemVolume.h"
#include "ReadOutcome.h"

namespace orvane {

enum class FileSystemKind { None, Ntfs, Ext, Xfs, Fat, Exfat };

// 7 and 235 NTFS, 131 ext, the FAT codes (1, 4, 6, 11, 12, 14) FAT; None for
// every other code (an EFI system partition's FAT is found by its bytes).
FileSystemKind FileSystemKindOf(uint16_t typeCode);

// One reader's test of a partition's bytes.
struct FileSystemProber {
    FileSystemKind kind = FileSystemKind::None;
    std::string name;                  // "NTFS", "ext", "XFS", "FAT", "exFAT": how messages name the reader
    std::function<bool(const ByteSource& disk, uint64_t firstLba)> claims;
};

// Every reader's prober: NTFS, ext, XFS, FAT, then exFAT.
const std::vector<FileSystemProber>& FileSystemProbers();

// The kind of the partition of type `typeCode` at `firstLba`: the one prober
// that claims its bytes, else the kind of its type code. Fails when two
// probers claim it or when neither a prober nor the type code names a reader.
ReadOutcome<FileSystemKind> ChooseFileSystem(const ByteSource& disk, uint64_t firstLba, uint16_t typeCode,
                                             const std::vector<FileSystemProber>& probers = FileSystemProbers());

// Creates and mounts the reader of `kind` over the partition at `firstLba` of
// `disk`: the volume, or why it cannot be mounted. `disk` outlives it.
using MountedVolume = ReadOutcome<std::unique_ptr<FileSystemVolume>>;
using VolumeOpener = std::function<MountedVolume(FileSystemKind kind, const ByteSource& disk, uint64_t firstLba)>;

MountedVolume OpenFileSystem(FileSystemKind kind, const ByteSource& disk, uint64_t firstLba);

} // namespace orvane
