/*
 * Reads a VHDX virtual disk without writing to the file. Open checks the file type identifier
 * through Probe and takes the valid header with the higher sequence number. readRegionTable then
 * locates the block allocation table and the metadata region, and readMetadata takes the block
 * size, disk size, sector size, parent flag and parent locator from it. The table's entry count
 * and the chunk ratio follow from those values. After Open, read passes each block piece to
 * readBlockPiece, which finds the block's table entry with batEntry and, by its state, reads the
 * file (readPresent), fills zeros, asks the parent (readParent), or splits the piece by sector
 * bitmap (readPartialPiece). Most problems are noted on the returned ReadResult with the affected
 * bytes zero-filled, rather than stopping the read.
 */
#include "VhdxSource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "BlockedDiskRead.h"
#include "ByteSpan.h"
#include "Crc32c.h"
#include "Utf16Text.h"
#include "VhdxFormat.h"

namespace orvane {

namespace {

using vhdx::Guid;

// Builds the Corrupt failure that each structural check here returns, with the format's name in
// front of the reason.
ReadResult corrupt(const std::string& why)
{
    return ReadResult::Failed(ReadProblem::Corrupt, "VHDX: " + why);
}

bool sameGuid(ByteSpan bytes, size_t at, const Guid& guid)
{
    // The contains check comes first, so an entry that runs off the end of the span counts as no
    // match.
    return bytes.contains(at, guid.size()) && std::memcmp(bytes.data() + at, guid.data(), guid.size()) == 0;
}

// A structure whose CRC-32C is computed with its own checksum field as zeros.
bool checksumHolds(std::vector<uint8_t> bytes, size_t checksumAt)
{
    const ByteSpan view(bytes.data(), bytes.size());
    const uint32_t stored = view.u32le(checksumAt);
    // The vector is a by-value parameter, so zeroing the checksum field here leaves the caller's
    // buffer, and the value already read into `stored`, unchanged.
    std::fill_n(bytes.begin() + long(checksumAt), 4, uint8_t(0));
    return Crc32c::Compute(bytes.data(), bytes.size()) == stored;
}

// Zero is excluded by hand because 0 & (0 - 1) is also 0. For example, 8 & 7 = 0 is a power of
// two; 12 & 11 = 8 is not.
bool isPowerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// "{6B29FC40-CA47-1067-B31D-00DD010662DA}": the first three fields little-endian.
std::string guidText(ByteSpan bytes, size_t at)
{
    // The text is 38 characters (32 hex digits, four dashes and two braces), plus the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes.u32le(at),
                  unsigned(bytes.u16le(at + 4)), unsigned(bytes.u16le(at + 6)), bytes.u8(at + 8), bytes.u8(at + 9),
                  bytes.u8(at + 10), bytes.u8(at + 11), bytes.u8(at + 12), bytes.u8(at + 13), bytes.u8(at + 14),
                  bytes.u8(at + 15));
    return text;
}

// A UTF-16LE key of the parent locator equals `key` (ASCII).
bool keyIs(ByteSpan utf16, const char* key)
{
    const size_t length = std::strlen(key);
    // Each ASCII character takes two bytes, so a length mismatch rejects at once. Every code unit
    // must equal the character's byte exactly, with no case folding.
    if (utf16.size() != length * 2)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (utf16.u16le(i * 2) != uint16_t(uint8_t(key[i])))
            return false;
    return true;
}

} // namespace

bool VhdxSource::Probe(const ByteSource& file)
{
    char signature[8] = {};
    // The file must hold at least the second region table (256 KiB + 64 KiB = 320 KiB) before the
    // signature is compared. Open's fixed-offset reads of both headers and both region tables then
    // lie inside the file.
    return file.size() >= vhdx::kRegionTableOffsets[1] + vhdx::region_table::kSize
           && file.read(0, sizeof signature, reinterpret_cast<uint8_t*>(signature)).ok()
           && std::memcmp(signature, vhdx::kFileSignature, sizeof signature) == 0;
}

ReadOutcome<std::unique_ptr<VhdxSource>> VhdxSource::Open(const ByteSource& file)
{
    if (!Probe(file))
        return ReadOutcome<std::unique_ptr<VhdxSource>>::Failed(ReadProblem::Corrupt, "VHDX: no file type identifier");
    // The header with the higher sequence number whose checksum holds is the current one.
    std::unique_ptr<VhdxSource> source(new VhdxSource(file));
    // current stays -1 until a header passes both checks; best means nothing before that.
    int current = -1;
    uint64_t best = 0;
    std::vector<uint8_t> header(vhdx::header::kSize);
    for (int i = 0; i < 2; ++i) {
        if (!file.read(vhdx::kHeaderOffsets[i], header.size(), header.data()).ok())
            continue;
        const ByteSpan view(header.data(), header.size());
        if (view.u32le(vhdx::header::kSignature) != vhdx::header::kSignatureValue
            || !checksumHolds(header, vhdx::header::kChecksum))
            continue;
        // The first whole header wins whatever its sequence number. Because the comparison is
        // strict, a tie keeps the header at 64 KiB.
        if (current < 0 || view.u64le(vhdx::header::kSequenceNumber) > best) {
            current = i;
            best = view.u64le(vhdx::header::kSequenceNumber);
            source->dataWriteGuid_ = guidText(view, vhdx::header::kDataWriteGuid);
            bool logEmpty = true;
            for (size_t b = 0; b < 16; ++b)
                logEmpty = logEmpty && view.u8(vhdx::header::kLogGuid + b) == 0;
            // Warnings are reset so that only the chosen header's log state counts. If the header
            // at 64 KiB names a log but the newer one at 128 KiB has an all-zero log GUID, no
            // warning remains.
            source->warnings_.clear();
            if (!logEmpty)
                source->warnings_.push_back("the VHDX log holds entries that were not replayed: the disk is read as it stands");
        }
    }
    if (current < 0)
        return ReadOutcome<std::unique_ptr<VhdxSource>>::Failed(ReadProblem::Corrupt,
                                                                "VHDX: neither header is whole (signature and checksum)");
    // The region table and the metadata set the disk's geometry; the source is handed out only
    // when they succeed.
    const ReadResult opened = source->readRegionTable();
    if (!opened.ok())
        return opened;
    return source;
}

// The first region table whose checksum holds (the two are kept alike).
ReadResult VhdxSource::readRegionTable()
{
    namespace r = vhdx::region_table;
    std::vector<uint8_t> table(r::kSize);
    // The copy at 256 KiB is used only when the one at 192 KiB cannot be read, fails its signature
    // or checksum, or claims too many entries.
    for (uint64_t at : vhdx::kRegionTableOffsets) {
        if (!file_.read(at, table.size(), table.data()).ok())
            continue;
        const ByteSpan view(table.data(), table.size());
        // The entry cap keeps every entry inside the buffer: 16 + 2047 × 32 = 65520, which is
        // within 65536 bytes.
        if (view.u32le(r::kSignature) != r::kSignatureValue || !checksumHolds(table, r::kChecksum)
            || view.u32le(r::kEntryCount) > r::kMaxEntries)
            continue;
        // A length of zero means the region was not listed. If a GUID appears twice, its last
        // entry wins.
        uint64_t batOffset = 0, batLength = 0, metadataOffset = 0, metadataLength = 0;
        for (uint32_t i = 0; i < view.u32le(r::kEntryCount); ++i) {
            const size_t entry = r::kEntries + size_t(i) * r::kEntrySize;
            if (sameGuid(view, entry, vhdx::kBatRegion)) {
                batOffset = view.u64le(entry + r::kEntryOffset);
                batLength = view.u32le(entry + r::kEntryLength);
            } else if (sameGuid(view, entry, vhdx::kMetadataRegion)) {
                metadataOffset = view.u64le(entry + r::kEntryOffset);
                metadataLength = view.u32le(entry + r::kEntryLength);
            }
        }
        // Once a table passes its checksum, any problem from here on fails Open; the other copy is
        // not tried.
        if (batLength == 0 || metadataLength == 0)
            return corrupt("the region table lists no block allocation table or no metadata");
        // The test is length > size - offset, made only after offset ≤ size, so offset + length
        // cannot overflow.
        for (auto [offset, length] : {std::pair{batOffset, batLength}, std::pair{metadataOffset, metadataLength}})
            if (offset > file_.size() || length > file_.size() - offset)
                return corrupt("a region at byte " + std::to_string(offset) + " runs past the file's end");
        // This must run first: it sets diskSize_, blockSize_, chunkRatio_ and hasParent_, which
        // the lines below use.
        const ReadResult metadata = readMetadata(metadataOffset, metadataLength);
        if (!metadata.ok())
            return metadata;
        // Rounds up; a 10 MiB disk with 4 MiB blocks has 3 payload blocks.
        const uint64_t payloadBlocks = (diskSize_ + blockSize_ - 1) / blockSize_;
        // A differencing disk has a sector bitmap entry after every chunk, the last one's whole.
        batEntries_ = hasParent_ ? (payloadBlocks + chunkRatio_ - 1) / chunkRatio_ * (chunkRatio_ + 1)
                                 : payloadBlocks + (payloadBlocks == 0 ? 0 : (payloadBlocks - 1) / chunkRatio_);
        // batEntries_ counts payload entries plus the sector bitmap entries between chunks. With
        // 300 payload blocks and a chunk ratio of 128, a disk without a parent needs 300 + 299 /
        // 128 = 302 entries, and a differencing disk needs 3 × 129 = 387. The region must hold
        // that many 8-byte entries.
        if (batEntries_ > batLength / 8)
            return corrupt("its block allocation table holds " + std::to_string(batLength / 8) + " entries of the "
                           + std::to_string(batEntries_) + " its disk needs");
        // batOffset_ is set only on success.
        batOffset_ = batOffset;
        return ReadResult::Ok(0);
    }
    return corrupt("neither region table is whole (signature and checksum)");
}

// The table first, then each item this reader uses on its own: no item is
// longer than 1 MiB, so no more than that is held whatever the region's length.
ReadResult VhdxSource::readMetadata(uint64_t offset, uint64_t length)
{
    namespace m = vhdx::metadata;
    // Only the 64 KiB table is read here, or the whole region if it is shorter; items are fetched
    // one at a time below.
    std::vector<uint8_t> bytes(std::min<uint64_t>(length, m::kTableSize));
    const ReadResult read = file_.read(offset, bytes.size(), bytes.data());
    if (!read.ok())
        return ReadResult::Failed(read.problem, "VHDX metadata: " + read.Text());
    const ByteSpan table(bytes.data(), bytes.size());
    // The contains check also rejects a region shorter than the 8-byte signature.
    if (!table.contains(0, 8) || std::memcmp(bytes.data(), m::kSignature, 8) != 0)
        return corrupt("no metadata table");
    // At the cap, the entries end at exactly 32 + 2047 × 32 = 65536 bytes. A shorter region still
    // ends the loop early at the contains check.
    const uint32_t count = std::min<uint32_t>(table.u16le(m::kEntryCount), m::kMaxEntries);
    bool haveParameters = false, haveSize = false, haveSector = false;
    std::vector<uint8_t> itemBytes;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = m::kEntries + size_t(i) * m::kEntrySize;
        if (!table.contains(entry, m::kEntrySize))
            break;
        bool known = false;
        for (const vhdx::Guid* guid : {&vhdx::kFileParameters, &vhdx::kVirtualDiskSize, &vhdx::kLogicalSectorSize,
                                       &vhdx::kParentLocator})
            known = known || sameGuid(table, entry, *guid);
        const uint32_t at = table.u32le(entry + m::kEntryOffset), size = table.u32le(entry + m::kEntryLength);
        // at and size are offsets within the region. Comparing size with length - at only after at
        // ≤ length avoids overflow. Unknown items and items over 1 MiB are skipped, not failed.
        if (!known || size > m::kMaxItemSize || at > length || size > length - at)
            continue;
        itemBytes.assign(size, 0);
        // An item that cannot be read is skipped; if it was required, its flag stays false and the
        // check after the loop fails.
        if (!file_.read(offset + at, size, itemBytes.data()).ok())
            continue;
        const ByteSpan item(itemBytes.data(), itemBytes.size());
        // The minimum item sizes guard the fixed-offset reads below.
        if (sameGuid(table, entry, vhdx::kFileParameters) && item.size() >= 8) {
            blockSize_ = item.u32le(0);
            // Bit 0x2 of the second field marks a differencing disk.
            hasParent_ = (item.u32le(4) & m::kHasParent) != 0;
            haveParameters = true;
        } else if (sameGuid(table, entry, vhdx::kVirtualDiskSize) && item.size() >= 8) {
            diskSize_ = item.u64le(0);
            haveSize = true;
        } else if (sameGuid(table, entry, vhdx::kLogicalSectorSize) && item.size() >= 4) {
            logicalSectorSize_ = item.u32le(0);
            haveSector = true;
        } else if (sameGuid(table, entry, vhdx::kParentLocator)) {
            readParentLocator(item);
        }
    }
    // The parent locator is optional here; the other three items are required.
    if (!haveParameters || !haveSize || !haveSector)
        return corrupt("the metadata lacks the file parameters, the disk size or the sector size");
    // Block sizes must be a power of two from 1 MiB to 256 MiB.
    if (blockSize_ < vhdx::kMiB || blockSize_ > 256 * vhdx::kMiB || !isPowerOfTwo(blockSize_))
        return corrupt("block size " + std::to_string(blockSize_));
    if (logicalSectorSize_ != 512 && logicalSectorSize_ != 4096)
        return corrupt("logical sector size " + std::to_string(logicalSectorSize_));
    // The upper bound is 64 TiB (64 MiB × 1 MiB).
    if (diskSize_ == 0 || diskSize_ % logicalSectorSize_ != 0 || diskSize_ > 64 * vhdx::kMiB * vhdx::kMiB)
        return corrupt("disk size " + std::to_string(diskSize_));
    // Both factors are powers of two and blocks are at most 2^28 bytes, so the ratio is at least
    // 2^32 / 2^28 = 16 and later divisions by it are safe. With 512-byte sectors and 32 MiB blocks
    // it is 2^23 × 512 / 2^25 = 128.
    chunkRatio_ = vhdx::bat::kSectorsPerBitmap * logicalSectorSize_ / blockSize_;
    return ReadResult::Ok(0);
}

// Keys and values are UTF-16LE strings at offsets from the locator's start.
void VhdxSource::readParentLocator(ByteSpan locator)
{
    namespace p = vhdx::parent_locator;
    // Slot k holds the value for kPathKeys[k], so the parent paths keep the preference order, not
    // the order of the file.
    std::vector<std::string> found(std::size(p::kPathKeys));
    // The count is not capped; the loop stops at the first entry that does not fit in the locator.
    const uint32_t count = locator.u16le(p::kKeyValueCount);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = p::kEntries + size_t(i) * p::kEntrySize;
        if (!locator.contains(entry, p::kEntrySize))
            break;
        const ByteSpan key = locator.sub(locator.u32le(entry + p::kKeyOffset), locator.u16le(entry + p::kKeyLength));
        const ByteSpan value = locator.sub(locator.u32le(entry + p::kValueOffset), locator.u16le(entry + p::kValueLength));
        // A later entry with the same key overwrites an earlier one; the same holds for each path
        // key below.
        if (keyIs(key, p::kLinkageKey))
            parentLink_.identity = Utf16leToUtf8(value);
        for (size_t k = 0; k < found.size(); ++k)
            if (keyIs(key, p::kPathKeys[k]))
                found[k] = Utf16leToUtf8(value);
    }
    // Empty values are dropped, so parentLink_.paths holds only the path keys that were found.
    for (const std::string& path : found)
        if (!path.empty())
            parentLink_.paths.push_back(path);
}

// Each chunk of payload entries is followed by its sector bitmap's entry.
bool VhdxSource::batEntry(uint64_t block, uint64_t& entry, ReadResult& problem) const
{
    // Skips one bitmap entry per completed chunk. With a ratio of 128, block 130 maps to entry 130
    // + 1 = 131, since entry 128 is chunk 0's bitmap.
    const uint64_t index = block + block / chunkRatio_;
    uint8_t bytes[8] = {};
    // An index past the table becomes a Corrupt result instead of a read.
    const ReadResult read = index < batEntries_ ? file_.read(batOffset_ + index * 8, 8, bytes)
                                                : corrupt("block " + std::to_string(block) + " has no table entry");
    if (!read.ok()) {
        // On failure, `entry` is left as it was and the reason is added to the caller's result.
        problem.Note(read.problem, "VHDX block " + std::to_string(block) + ": its table entry: " + read.what);
        return false;
    }
    entry = ByteSpan(bytes, 8).u64le(0);
    return true;
}

bool VhdxSource::blockIsHole(uint64_t block) const
{
    ReadResult problem = ReadResult::Ok();
    uint64_t entry = 0;
    // Blocks past the disk's end, and blocks whose entry cannot be read, are not reported as
    // holes. The max with 1 avoids dividing by zero when blockSize_ is still 0.
    if (block >= (size() + blockSize_ - 1) / std::max<uint32_t>(blockSize_, 1) || !batEntry(block, entry, problem))
        return false;
    const uint64_t state = entry & vhdx::bat::kStateMask;
    // Zero and unmapped blocks are holes even in a differencing disk. Not-present and undefined
    // blocks are holes only without a parent, because a differencing disk takes not-present blocks
    // from its parent.
    if (state == vhdx::bat::kZero || state == vhdx::bat::kUnmapped)
        return true;
    return !hasParent_ && (state == vhdx::bat::kNotPresent || state == vhdx::bat::kUndefined);
}

ReadResult VhdxSource::readBlockPiece(uint64_t block, uint64_t inBlock, uint64_t length, uint8_t* out) const
{
    // Starts as full success; Note adds any problem while keeping the count.
    ReadResult result = ReadResult::Ok(length);
    uint64_t entry = 0;
    // If the table entry cannot be read, the whole piece reads as zeros and the reason is
    // returned.
    if (!batEntry(block, entry, result)) {
        std::fill_n(out, length, uint8_t(0));
        return result;
    }
    const uint64_t state = entry & vhdx::bat::kStateMask;
    const std::string where = "VHDX block " + std::to_string(block);
    // Fully present blocks come from this file in any disk; partly present and not-present blocks
    // go elsewhere only when there is a parent.
    if (state == vhdx::bat::kFullyPresent)
        return readPresent(block, entry, inBlock, length, out);
    if (hasParent_ && state == vhdx::bat::kPartiallyPresent)
        return readPartialPiece(block, entry, inBlock, length, out);
    if (hasParent_ && state == vhdx::bat::kNotPresent)
        return readParent(block * blockSize_ + inBlock, length, out, where);
    // Zero, unmapped, undefined and (without a parent) not-present blocks read as zeros; states 4
    // and 5, and partly present blocks without a parent, are also noted as Corrupt.
    std::fill_n(out, length, uint8_t(0));
    if (state == vhdx::bat::kPartiallyPresent)
        result.Note(ReadProblem::Corrupt, where + " is partly present in a disk that has no parent");
    else if (state != vhdx::bat::kNotPresent && state != vhdx::bat::kZero && state != vhdx::bat::kUnmapped
             && state != vhdx::bat::kUndefined)
        result.Note(ReadProblem::Corrupt, where + " has state " + std::to_string(state));
    return result;
}

ReadResult VhdxSource::readPresent(uint64_t block, uint64_t entry, uint64_t inBlock, uint64_t length, uint8_t* out) const
{
    ReadResult result = ReadResult::Ok(length);
    const std::string where = "VHDX block " + std::to_string(block);
    // The offset is kept in MiB above bit 20. For example, entry 0x00300006 has state 6 and lies
    // at 3 MiB.
    const uint64_t at = (entry >> vhdx::bat::kOffsetShift) * vhdx::kMiB;
    // The whole block must fit in the file, not only this piece. The first MiB is refused as a
    // block location.
    if (at < vhdx::kMiB || at > file_.size() || blockSize_ > file_.size() - at) {
        std::fill_n(out, length, uint8_t(0));
        result.Note(ReadProblem::Corrupt, where + " lies past the file's end (byte " + std::to_string(at) + ")");
        return result;
    }
    const ReadResult read = file_.read(at + inBlock, length, out);
    if (!read.ok())
        result.Note(read.problem, where + ": " + read.what);
    return result;
}

// The chunk's sector bitmap block follows its payload entries in the table;
// bit s (least significant first) set means sector s of the chunk is this file's.
ReadResult VhdxSource::readPartialPiece(uint64_t block, uint64_t entry, uint64_t inBlock, uint64_t length,
                                        uint8_t* out) const
{
    const std::string where = "VHDX block " + std::to_string(block);
    // With a ratio of 128, block 130 is in chunk 1, and its bitmap entry is 1 × 129 + 128 = 257.
    const uint64_t chunk = block / chunkRatio_;
    const uint64_t bitmapIndex = chunk * (chunkRatio_ + 1) + chunkRatio_;
    uint8_t bytes[8] = {};
    // If the entry read fails, `bytes` stays zero, so the state test below also fails.
    const bool haveEntry = bitmapIndex < batEntries_ && file_.read(batOffset_ + bitmapIndex * 8, 8, bytes).ok();
    const uint64_t bitmapEntry = ByteSpan(bytes, 8).u64le(0);
    const uint64_t bitmapAt = (bitmapEntry >> vhdx::bat::kOffsetShift) * vhdx::kMiB;
    // The bitmap block's full 1 MiB must lie inside the file.
    if (!haveEntry || (bitmapEntry & vhdx::bat::kStateMask) != vhdx::bat::kBitmapPresent || bitmapAt < vhdx::kMiB
        || bitmapAt > file_.size() || vhdx::kMiB > file_.size() - bitmapAt) {
        std::fill_n(out, length, uint8_t(0));
        return ReadResult::Failed(ReadProblem::Corrupt, where + ": its sector bitmap cannot be read", length);
    }
    const uint64_t sector = logicalSectorSize_;
    // Sectors are counted from the start of the chunk. With 512-byte sectors and 32 MiB blocks,
    // block 130 (130 % 128 = 2) begins at sector 2 × 65536 = 131072.
    const uint64_t firstSector = (block % chunkRatio_) * (blockSize_ / sector) + inBlock / sector;
    const uint64_t lastSector = (block % chunkRatio_) * (blockSize_ / sector) + (inBlock + length - 1) / sector;
    // Only the bitmap bytes that cover firstSector through lastSector are read.
    std::vector<uint8_t> bits(lastSector / 8 - firstSector / 8 + 1);
    if (!file_.read(bitmapAt + firstSector / 8, bits.size(), bits.data()).ok()) {
        std::fill_n(out, length, uint8_t(0));
        return ReadResult::Failed(ReadProblem::Unreadable, where + ": its sector bitmap cannot be read", length);
    }
    const auto own = [&](uint64_t s) {
        // Bit positions are relative to the first bitmap byte read, which holds sector firstSector
        // / 8 × 8.
        const uint64_t bit = s - firstSector / 8 * 8;
        return (bits[bit / 8] >> (bit % 8) & 1) != 0;
    };
    ReadResult result = ReadResult::Ok(0);
    // Runs of sectors that come from the same side.
    for (uint64_t done = 0; done < length;) {
        // The sector that holds byte inBlock + done of the block.
        const uint64_t s = firstSector + (inBlock + done) / sector - inBlock / sector;
        uint64_t end = s + 1;
        // Extends the run while each next sector has the same owner as sector s.
        while (end <= lastSector && own(end) == own(s))
            ++end;
        // Converts the run's end sector back to a byte count from the piece's start, clamped to
        // length. With inBlock 1000, 512-byte sectors and a one-sector run, runEnd = 512 + 512 -
        // 1000 = 24, which covers bytes 1000 to 1023.
        const uint64_t runEnd = std::min(length, (end - firstSector) * sector + inBlock / sector * sector - inBlock);
        const uint64_t size = runEnd - done;
        // Each run's outcome is merged. Runs owned by this file go through readPresent, which
        // checks the block's location again each time.
        result.Merge(own(s) ? readPresent(block, entry, inBlock + done, size, out + done)
                            : readParent(block * blockSize_ + inBlock + done, size, out + done, where));
        done = runEnd;
    }
    return result;
}

ReadResult VhdxSource::read(uint64_t offset, uint64_t length, uint8_t* out) const
{
    // ReadDiskInBlocks is given the disk and block sizes. It calls back with a block index, an
    // offset in that block and a length, and each call goes to readBlockPiece.
    return ReadDiskInBlocks("VHDX", diskSize_, blockSize_, offset, length, out,
                            [this](uint64_t block, uint64_t inBlock, uint64_t size, uint8_t* to) {
                                return readBlockPiece(block, inBlock, size, to);
                            });
}

} // namespace orvane
