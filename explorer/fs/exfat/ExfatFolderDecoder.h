#pragma once
// Turns an exFAT folder's entries into the files and folders it lists, fed a
// cluster at a time so that an entry set crossing from one cluster into the
// next is still put together. A set is taken only whole: its file entry, the
// stream extension and the name entries its count promises, with the set's
// checksum and the name's length holding; a set that fails is named in
// problems() and its entries are looked at again as the start of the next.
// Deleted entries are skipped; the first entry of type 0 ends the folder.
// The root's allocation bitmap and up-case table entries are kept aside.

#include <cstdint>
#include <string>
#include <vector>

#include "ByteSpan.h"
#include "ExfatEntry.h"

namespace orvane {

class ExfatFolderDecoder {
public:
    // A table entry of the root folder: where its bytes lie.
    struct TableEntry {
        bool found = false;
        uint32_t firstCluster = 0;
        uint64_t length = 0;
        uint32_t checksum = 0;
    };

    // Decodes the whole entries of `bytes`, which start at `volumeOffset`.
    void feed(ByteSpan bytes, uint64_t volumeOffset);
    bool ended() const { return ended_; }
    std::vector<ExfatEntry>& entries() { return entries_; }
    const std::vector<std::string>& problems() const { return problems_; }
    const TableEntry& bitmap() const { return bitmap_; }
    const TableEntry& upcase() const { return upcase_; }

    // The checksum a file entry keeps of its set (its own bytes 2 and 3 left out).
    static uint16_t SetChecksum(const std::vector<uint8_t>& set);
    // Seconds since 1970 UTC of a timestamp, its 10 ms increment and UTC offset (0 for none).
    static int64_t TimeOf(uint32_t timestamp, uint8_t tenMilliseconds, uint8_t utcOffset);

private:
    void take(ByteSpan entry, uint64_t volumeOffset);
    void takeTable(ByteSpan entry, TableEntry& table);
    void finishSet();
    void dropSet(const std::string& why);

    bool ended_ = false;
    std::vector<ExfatEntry> entries_;
    std::vector<std::string> problems_;
    TableEntry bitmap_, upcase_;
    // The set being gathered: its bytes, how many entries it still needs, where it starts.
    std::vector<uint8_t> set_;
    uint32_t missing_ = 0;
    uint64_t setOffset_ = 0;
};

} // namespace orvane
