#pragma once
// Which file system a partition type code stands for, and the one place that
// creates the reader for it. PartitionVolume mounts through a VolumeOpener so
// that tests can mount a volume of their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ByteSource.h"
#include "FileSystemVolume.h"

namespace orvane {

enum class FileSystemKind { None, Ntfs, Ext };

// 7 and 235 NTFS, 131 ext; None for every other code.
FileSystemKind FileSystemKindOf(uint16_t typeCode);

// Creates and mounts the reader of `kind` over the partition at `firstLba` of
// `disk`: the volume, or null with `problem` saying why. `disk` outlives it.
using VolumeOpener = std::function<std::unique_ptr<FileSystemVolume>(
    FileSystemKind kind, const ByteSource& disk, uint64_t firstLba, std::string& problem)>;

std::unique_ptr<FileSystemVolume> OpenFileSystem(FileSystemKind kind, const ByteSource& disk, uint64_t firstLba,
                                                 std::string& problem);

} // namespace orvane
