/*
 * Decodes an exFAT folder's bytes into ExfatEntry values. feed walks the bytes 32 at a time, and
 * take routes each entry. A file entry opens a set, and in-use secondary entries fill it until the
 * promised count arrives; finishSet then checks and decodes the set. Any other entry that arrives
 * early makes dropSet record the break, and that entry is then handled on its own. Table entries
 * go to takeTable. The set_, missing_ and setOffset_ state persists across feed calls, which lets
 * a set span two clusters.
 */
#include "ExfatFolderDecoder.h"

#include "FatFolderDecoder.h"
#include "Utf16Text.h"

namespace orvane {

namespace {

std::string place(uint64_t offset)
{
    return "the entry set at byte " + std::to_string(offset);
}

} // namespace

uint16_t ExfatFolderDecoder::SetChecksum(const std::vector<uint8_t>& set)
{
    uint16_t sum = 0;
    for (size_t i = 0; i < set.size(); ++i) {
        if (i == exfat::file::kSetChecksum || i == exfat::file::kSetChecksum + 1)
            continue;
        // The sum is rotated right by one bit and the byte added, in 16 bits. For example, sum 1
        // with byte 5 gives 0x8000 + 0 + 5 = 0x8005.
        sum = uint16_t(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + set[i]);
    }
    return sum;
}

int64_t ExfatFolderDecoder::TimeOf(uint32_t timestamp, uint8_t tenMilliseconds, uint8_t utcOffset)
{
    // The date is the high 16 bits and the time the low 16, decoded as FAT decodes them. A result
    // of 0 stays 0, with no offset applied.
    int64_t seconds = FatFolderDecoder::TimeOf(uint16_t(timestamp >> 16), uint16_t(timestamp));
    if (seconds == 0)
        return 0;
    // Integer division keeps only whole seconds: 150 adds one second and 99 adds none.
    seconds += tenMilliseconds / 100;
    if (utcOffset & 0x80) {
        // Seven bits, signed, in quarter hours east of UTC.
        const int quarters = (utcOffset & 0x40) ? int(utcOffset & 0x7F) - 128 : int(utcOffset & 0x7F);
        seconds -= int64_t(quarters) * 15 * 60;
    }
    return seconds;
}

void ExfatFolderDecoder::feed(ByteSpan bytes, uint64_t volumeOffset)
{
    // Stops at the end marker, and a tail shorter than 32 bytes is ignored. volumeOffset plus at
    // records each entry's own position.
    for (size_t at = 0; !ended_ && at + exfat::entry::kSize <= bytes.size(); at += exfat::entry::kSize)
        take(bytes.sub(at, exfat::entry::kSize), volumeOffset + at);
}

void ExfatFolderDecoder::take(ByteSpan entry, uint64_t volumeOffset)
{
    namespace e = exfat::entry;
    const uint8_t type = entry.u8(e::kType);
    // Both bits must be set, so a deleted secondary (bit 7 clear) does not extend a set; it breaks
    // it.
    const bool secondary = (type & (e::kInUse | e::kSecondary)) == (e::kInUse | e::kSecondary);
    if (missing_ > 0) {
        if (secondary) {
            set_.insert(set_.end(), entry.data(), entry.data() + entry.size());
            if (--missing_ == 0)
                finishSet();
            return;
        }
        // For example, a file entry promising 3 secondaries that receives only its stream leaves 2
        // entries held and 2 missing, giving "ends after 2 of its 4 entries".
        dropSet(place(setOffset_) + " ends after " + std::to_string(set_.size() / e::kSize) + " of its "
                + std::to_string(set_.size() / e::kSize + missing_) + " entries");
    }
    // Deleted entries, labels and secondaries outside a set match no branch and are passed over.
    if (type == e::kEndOfFolder) {
        ended_ = true;
    } else if (type == e::kFile) {
        const uint8_t count = entry.u8(exfat::file::kSecondaryCount);
        // Count bounds: a stream plus one name entry at least, and a stream plus 17 name entries
        // at most.
        if (count < exfat::file::kMinSecondaries || count > exfat::file::kMaxSecondaries) {
            // The entry is skipped, and the secondaries after it then meet a missing_ of 0 and are
            // ignored.
            problems_.push_back(place(volumeOffset) + " says it has " + std::to_string(count) + " more entries");
            return;
        }
        // assign replaces whatever bytes an earlier set left behind.
        set_.assign(entry.data(), entry.data() + entry.size());
        missing_ = count;
        setOffset_ = volumeOffset;
    } else if (type == e::kBitmap) {
        takeTable(entry, bitmap_);
    } else if (type == e::kUpcase) {
        takeTable(entry, upcase_);
    }
}

void ExfatFolderDecoder::takeTable(ByteSpan entry, TableEntry& table)
{
    if (table.found)
        return;   // the second bitmap of a volume with two tables belongs to the second
    table.found = true;
    table.firstCluster = entry.u32le(exfat::entry::kFirstCluster);
    table.length = entry.u64le(exfat::entry::kDataLength);
    table.checksum = entry.u32le(exfat::entry::kTableChecksum);
}

void ExfatFolderDecoder::dropSet(const std::string& why)
{
    problems_.push_back(why);
    // With missing_ at 0, the secondaries after a broken set are ignored until the next file
    // entry.
    set_.clear();
    missing_ = 0;
}

void ExfatFolderDecoder::finishSet()
{
    namespace e = exfat::entry;
    // The set holds at least three entries here, since the count is at least 2, so both views are
    // in range.
    const ByteSpan file(set_.data(), e::kSize);
    const ByteSpan stream(set_.data() + e::kSize, e::kSize);
    if (stream.u8(e::kType) != e::kStream) {
        dropSet(place(setOffset_) + " has no stream extension after its file entry");
        return;
    }
    ExfatEntry decoded;
    decoded.offset = setOffset_;
    decoded.attributes = file.u16le(exfat::file::kAttributes);
    decoded.firstCluster = stream.u32le(exfat::stream::kFirstCluster);
    decoded.contiguous = (stream.u8(exfat::stream::kFlags) & exfat::stream::kNoFatChain) != 0;
    decoded.dataLength = stream.u64le(exfat::stream::kDataLength);
    // The valid length is capped so it never exceeds the data length.
    decoded.validDataLength = std::min(stream.u64le(exfat::stream::kValidDataLength), decoded.dataLength);
    decoded.created = TimeOf(file.u32le(exfat::file::kCreated), file.u8(exfat::file::kCreated10ms),
                             file.u8(exfat::file::kCreatedUtcOffset));
    decoded.modified = TimeOf(file.u32le(exfat::file::kModified), file.u8(exfat::file::kModified10ms),
                              file.u8(exfat::file::kModifiedUtcOffset));
    // The access time has no 10 ms field, so 0 is passed for it.
    decoded.accessed = TimeOf(file.u32le(exfat::file::kAccessed), 0, file.u8(exfat::file::kAccessedUtcOffset));
    // A checksum failure is recorded, but the entry is still listed.
    if (SetChecksum(set_) != file.u16le(exfat::file::kSetChecksum))
        decoded.problem = place(setOffset_) + " fails its checksum";

    // The name: the units of the name entries that follow the stream, as many as it says.
    const size_t nameLength = stream.u8(exfat::stream::kNameLength);
    std::vector<uint8_t> units;
    // Name entries are gathered until the first entry of another type, 30 bytes (15 units) each.
    // For example, a 20-character name spans two entries, 60 bytes, cut to 40.
    for (size_t at = 2 * e::kSize; at + e::kSize <= set_.size(); at += e::kSize) {
        const ByteSpan piece(set_.data() + at, e::kSize);
        if (piece.u8(e::kType) != e::kFileName)
            break;
        units.insert(units.end(), piece.data() + exfat::file_name::kName,
                     piece.data() + exfat::file_name::kName + 2 * exfat::file_name::kUnitsPerEntry);
    }
    // A length of 0, or one longer than the name entries hold, is a problem, and the name keeps
    // the units that exist. A checksum problem found earlier is not overwritten.
    if (nameLength == 0 || nameLength * 2 > units.size()) {
        if (decoded.problem.empty())
            decoded.problem = place(setOffset_) + " names " + std::to_string(nameLength) + " characters but holds "
                              + std::to_string(units.size() / 2);
        units.resize(std::min(units.size(), nameLength * 2));
    } else {
        units.resize(nameLength * 2);
    }
    decoded.name = Utf16leToUtf8(ByteSpan(units.data(), units.size()));
    // An empty name, whether from length 0 or from the conversion, gets a placeholder.
    if (decoded.name.empty())
        decoded.name = "(no name)";
    if (!decoded.problem.empty())
        problems_.push_back(decoded.problem);
    entries_.push_back(std::move(decoded));
    // The set is cleared so the next file entry starts fresh; missing_ is already 0 here.
    set_.clear();
}

} // namespace orvane
