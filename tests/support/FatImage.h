#pragma once
// FAT12, FAT16 and FAT32 images made at test time without mounting:
// `mkfs.vfat` makes the file system and mtools' `mcopy` fills it from a
// folder tree; `mdel` removes files, so that a later copy fills the holes
// they leave and its clusters come in pieces.

#include <string>
#include <vector>

namespace orvane::testing {

struct FatImageOptions {
    int width = 32;                           // 12, 16 or 32
    std::string size = "64M";
    int sectorSize = 512;
    int sectorsPerCluster = 0;                // 0: mkfs.vfat's choice
};

// Whether mkfs.vfat and mcopy are installed.
bool CanMakeFatImages();
// Makes IMAGE of the given size with mkfs.vfat; "" when it worked, else what went wrong.
std::string MakeFatImage(const std::string& image, const FatImageOptions& options);
// Copies the contents of folder `tree` into the root of the image ("" or why not).
std::string CopyTreeIntoFat(const std::string& image, const std::string& tree);
// Copies one local file to `path` in the image, or deletes `path` there ("" or why not).
std::string CopyFileIntoFat(const std::string& image, const std::string& file, const std::string& path);
std::string DeleteFromFat(const std::string& image, const std::string& path);

} // namespace orvane::testing
