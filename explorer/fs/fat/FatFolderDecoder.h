#pragma once
// Turns a FAT folder's entries into the files and folders it lists, fed a
// stretch at a time (a cluster, or the fixed root folder) so that a long name
// whose pieces cross from one cluster into the next is still put together.
// Deleted entries, the volume label and "." and ".." are left out; the first
// entry whose name starts with 0 ends the folder.

#include <cstdint>
#include <vector>

#include "ByteSpan.h"
#include "FatDirectoryEntry.h"

namespace orvane {

class FatFolderDecoder {
public:
    explicit FatFolderDecoder(bool fat32) : fat32_(fat32) {}

    // Decodes the whole entries of `bytes`, which start at `volumeOffset`.
    void feed(ByteSpan bytes, uint64_t volumeOffset);
    // True once the end-of-folder entry was met: nothing after it is an entry.
    bool ended() const { return ended_; }
    std::vector<FatDirectoryEntry>& entries() { return entries_; }

    // The short entry at `bytes` (32 bytes), with its short name.
    static FatDirectoryEntry ShortEntry(ByteSpan bytes, uint64_t volumeOffset, bool fat32);
    // The checksum a long name's pieces carry of the 11 bytes of their short name.
    static uint8_t ShortNameChecksum(const uint8_t* name11);
    // Seconds since 1970 of a FAT date and time (0 for a date of 0).
    static int64_t TimeOf(uint16_t date, uint16_t time);

private:
    void takeLongNamePiece(ByteSpan entry);
    void takeShortEntry(ByteSpan entry, uint64_t volumeOffset);
    void forgetLongName() { pieces_ = 0; }

    bool fat32_;
    bool ended_ = false;
    std::vector<FatDirectoryEntry> entries_;
    // The long name being put together: its units, the pieces it has, the
    // piece expected next (counting down to 1) and its checksum.
    std::vector<uint16_t> units_;
    uint32_t pieces_ = 0;
    uint32_t expected_ = 0;
    uint8_t checksum_ = 0;
};

} // namespace orvane
