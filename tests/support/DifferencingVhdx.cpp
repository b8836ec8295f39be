/*
 * Turns a dynamic VHDX file held in memory into a differencing one by patching its structures at
 * their byte offsets, through little-endian load and store helpers that throw for any field past
 * the buffer's end. MakeDifferencingVhdx finds the metadata region through the region table and
 * flags the file parameters. It then appends a parent locator of UTF-16 key/value pairs, clears
 * the block table entries of blocks equal to the parent's and, if asked, adds a sector bitmap for
 * one partial block. ConvertToVhdx and VhdxDataWriteGuid supply the input files and the parent
 * linkage.
 */
#include "DifferencingVhdx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "ExtImage.h"
#include "ShellQuoted.h"

namespace orvane::testing {

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kSector = 512;
constexpr uint64_t kHeaders[2] = {64 * 1024, 128 * 1024};
constexpr uint64_t kRegionTable = 192 * 1024;
constexpr uint64_t kSectorsPerBitmap = uint64_t(1) << 23;
// GUIDs as stored.
constexpr uint8_t kBatRegion[16] = {0x66, 0x77, 0xC2, 0x2D, 0x23, 0xF6, 0x00, 0x42, 0x9D, 0x64, 0x11, 0x5E, 0x9B, 0xFD, 0x4A, 0x08};
constexpr uint8_t kMetadataRegion[16] = {0x06, 0xA2, 0x7C, 0x8B, 0x90, 0x47, 0x9A, 0x4B, 0xB8, 0xFE, 0x57, 0x5F, 0x05, 0x0F, 0x88, 0x6E};
constexpr uint8_t kFileParameters[16] = {0x37, 0x67, 0xA1, 0xCA, 0x36, 0xFA, 0x43, 0x4D, 0xB3, 0xB6, 0x33, 0xF0, 0xAA, 0x44, 0xE7, 0x6B};
constexpr uint8_t kParentLocator[16] = {0x2D, 0x5F, 0xD3, 0xA8, 0x0B, 0xB3, 0x4D, 0x45, 0xAB, 0xF7, 0xD3, 0xD8, 0x48, 0x34, 0xAB, 0x0C};
// {B04AEFB7-D19E-4A81-B789-25B8E9445913}: the VHDX locator type.
constexpr uint8_t kLocatorType[16] = {0xB7, 0xEF, 0x4A, 0xB0, 0x9E, 0xD1, 0x81, 0x4A, 0xB7, 0x89, 0x25, 0xB8, 0xE9, 0x44, 0x59, 0x13};

// The loop starts at the highest byte, so bytes 01 02 read as 0x0201.
uint64_t load(const std::vector<uint8_t>& bytes, uint64_t at, int size)
{
    if (at + size > bytes.size())
        throw std::runtime_error("VHDX field past the file's end");
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes[at + i];
    return value;
}

void store(std::vector<uint8_t>& bytes, uint64_t at, int size, uint64_t value)
{
    if (at + size > bytes.size())
        throw std::runtime_error("VHDX field past the file's end");
    for (int i = 0; i < size; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

// The region table holds a count at +8, then 32-byte entries from +16: the GUID, an 8-byte offset
// at +16 and a 4-byte length at +24. The function throws when no entry matches.
uint64_t region(const std::vector<uint8_t>& file, const uint8_t* guid, uint64_t* length = nullptr)
{
    const uint64_t count = load(file, kRegionTable + 8, 4);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t entry = kRegionTable + 16 + i * 32;
        if (std::memcmp(file.data() + entry, guid, 16) == 0) {
            if (length)
                *length = load(file, entry + 24, 4);
            return load(file, entry + 16, 8);
        }
    }
    throw std::runtime_error("VHDX region missing");
}

// The metadata entry `guid`: its table position, or the next free one.
uint64_t metadataEntry(const std::vector<uint8_t>& file, uint64_t metadata, const uint8_t* guid)
{
    // Entries are 32 bytes each from the table's +32, with their count at +10; a GUID that is not
    // found yields 0, which the caller treats as absent.
    const uint64_t count = load(file, metadata + 10, 2);
    for (uint64_t i = 0; i < count; ++i)
        if (std::memcmp(file.data() + metadata + 32 + i * 32, guid, 16) == 0)
            return metadata + 32 + i * 32;
    return 0;
}

// Each byte becomes a 16-bit little-endian unit with a zero high byte, which is UTF-16 only for
// ASCII text.
std::vector<uint8_t> utf16(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (char c : text) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(0);
    }
    return bytes;
}

std::vector<uint8_t> locator(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    // The item is a 20-byte header (the type GUID, with the pair count at +18) and a 12-byte entry
    // per pair: key offset, value offset, key length and value length, with offsets counted from
    // the item's start. For one pair whose key is 4 bytes, the key lands at 32 and the value at
    // 36.
    std::vector<uint8_t> bytes(20 + pairs.size() * 12, 0);
    std::copy(kLocatorType, kLocatorType + 16, bytes.begin());
    store(bytes, 18, 2, pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        const std::vector<uint8_t> key = utf16(pairs[i].first), value = utf16(pairs[i].second);
        const uint64_t entry = 20 + i * 12;
        store(bytes, entry, 4, bytes.size());
        store(bytes, entry + 8, 2, key.size());
        bytes.insert(bytes.end(), key.begin(), key.end());
        store(bytes, entry + 4, 4, bytes.size());
        store(bytes, entry + 10, 2, value.size());
        bytes.insert(bytes.end(), value.begin(), value.end());
    }
    return bytes;
}

void addLocator(std::vector<uint8_t>& file, const std::vector<uint8_t>& item)
{
    uint64_t metadataLength = 0;
    const uint64_t metadata = region(file, kMetadataRegion, &metadataLength);
    const uint64_t count = load(file, metadata + 10, 2);
    // Items go after the larger of 64 KiB and the end of the furthest existing item, rounded up to
    // 8: an item ending at 65557 puts the locator at 65560.
    uint64_t free = 64 * 1024;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t entry = metadata + 32 + i * 32;
        free = std::max(free, load(file, entry + 16, 4) + load(file, entry + 20, 4));
    }
    free = (free + 7) / 8 * 8;
    // The 64 KiB limit here caps the table itself, which needs 32 bytes per entry past its 32-byte
    // header.
    if (free + item.size() > metadataLength || 32 + (count + 1) * 32 > 64 * 1024)
        throw std::runtime_error("no room for the parent locator");
    std::copy(item.begin(), item.end(), file.begin() + long(metadata + free));
    const uint64_t entry = metadata + 32 + count * 32;
    std::fill(file.begin() + long(entry), file.begin() + long(entry + 32), uint8_t(0));
    std::copy(kParentLocator, kParentLocator + 16, file.begin() + long(entry));
    store(file, entry + 16, 4, free);
    store(file, entry + 20, 4, item.size());
    store(file, entry + 24, 4, 0x4);   // required
    store(file, metadata + 10, 2, count + 1);
}

} // namespace

std::string ConvertToVhdx(const std::string& raw, const std::string& vhdx, const std::string& options)
{
    if (!ToolAvailable("qemu-img"))
        return "qemu-img (qemu-utils) is not installed";
    // The options go in unquoted, so they can carry several arguments.
    const ToolRun run = RunTool("qemu-img convert -f raw -O vhdx " + options + " " + ShellQuoted(raw) + " " + ShellQuoted(vhdx));
    return run.status == 0 ? std::string() : run.output;
}

std::string VhdxDataWriteGuid(const std::vector<uint8_t>& file)
{
    // The header with the larger sequence number at +8 is current, and a tie picks the first. Its
    // GUID at +32 prints its first three fields little-endian and its last eight bytes in stored
    // order.
    const uint64_t header = load(file, kHeaders[1] + 8, 8) > load(file, kHeaders[0] + 8, 8) ? kHeaders[1] : kHeaders[0];
    const uint64_t at = header + 32;
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(load(file, at, 4)),
                  unsigned(load(file, at + 4, 2)), unsigned(load(file, at + 6, 2)), file[at + 8], file[at + 9],
                  file[at + 10], file[at + 11], file[at + 12], file[at + 13], file[at + 14], file[at + 15]);
    return text;
}

void MakeDifferencingVhdx(std::vector<uint8_t>& child, const std::vector<uint8_t>& childDisk,
                          const std::vector<uint8_t>& parent, const std::vector<uint8_t>& parentDisk,
                          const DifferencingVhdx& how)
{
    const uint64_t metadata = region(child, kMetadataRegion);
    const uint64_t parameters = metadataEntry(child, metadata, kFileParameters);
    if (parameters == 0 || childDisk.size() != parentDisk.size())
        throw std::runtime_error("not a pair of VHDX files of one disk size");
    const uint64_t item = metadata + load(child, parameters + 16, 4);
    // The file parameters item begins with the block size; its flags word at +4 gains 0x2, which
    // marks the file as having a parent.
    const uint64_t blockSize = load(child, item, 4);
    store(child, item + 4, 4, load(child, item + 4, 4) | 0x2);
    std::vector<std::pair<std::string, std::string>> pairs{
        {"parent_linkage", how.linkage.empty() ? VhdxDataWriteGuid(parent) : how.linkage}};
    const char* keys[] = {"relative_path", "absolute_win32_path"};
    for (size_t i = 0; i < how.parentPaths.size() && i < 2; ++i)
        pairs.emplace_back(keys[i], how.parentPaths[i]);
    addLocator(child, locator(pairs));

    const uint64_t bat = region(child, kBatRegion);
    // The table puts one bitmap entry after every chunkRatio payload entries, so block b uses
    // index b + b / chunkRatio. With 1 MiB blocks, chunkRatio = 2^23 * 512 / 2^20 = 4096, and
    // block 5000 uses entry 5001.
    const uint64_t chunkRatio = kSectorsPerBitmap * kSector / blockSize;
    const uint64_t blocks = (childDisk.size() + blockSize - 1) / blockSize;
    for (uint64_t block = 0; block < blocks; ++block) {
        // The last block may be short, so the comparison stops at the disk's end.
        const uint64_t from = block * blockSize, to = std::min<uint64_t>(from + blockSize, childDisk.size());
        const uint64_t entry = bat + (block + block / chunkRatio) * 8;
        if (std::equal(childDisk.begin() + long(from), childDisk.begin() + long(to), parentDisk.begin() + long(from)))
            store(child, entry, 8, 0);   // not present: the parent's
    }
    if (!how.partialBlock)
        return;
    // The chunk's sector bitmap: a block of its own at the file's (MiB-aligned) end.
    const uint64_t block = *how.partialBlock;
    const uint64_t bitmapAt = (child.size() + kMiB - 1) / kMiB * kMiB;
    child.resize(bitmapAt + kMiB, 0);
    const uint64_t chunk = block / chunkRatio;
    // Chunk c's bitmap entry follows its payload entries, at index c * (chunkRatio + 1) +
    // chunkRatio: with chunkRatio 4096, chunk 1's is entry 8193. Because bitmapAt is MiB-aligned,
    // the shifted value equals bitmapAt itself.
    store(child, bat + (chunk * (chunkRatio + 1) + chunkRatio) * 8, 8, (bitmapAt / kMiB) << 20 | 6);
    const uint64_t entry = bat + (block + block / chunkRatio) * 8;
    const uint64_t present = load(child, entry, 8);
    // Entries cleared above hold 0 and fail this check, so the block must still have its own data
    // in the child's file.
    if ((present & 7) != 6)
        throw std::runtime_error("the partial block must differ from the parent's");
    store(child, entry, 8, (present & ~uint64_t(7)) | 7);
    // This is the block's first bit in its chunk's bitmap. With 1 MiB blocks (2048 sectors), block
    // 5000 is block 904 of chunk 1, so it starts at bit 904 * 2048 = 1851392.
    const uint64_t firstSector = (block % chunkRatio) * (blockSize / kSector);
    for (uint64_t s = 0; s < blockSize / kSector; ++s) {
        const uint64_t at = block * blockSize + s * kSector;
        // A differing sector sets its bitmap bit. The block's data starts at (present >> 20) MiB
        // in the file.
        if (!std::equal(childDisk.begin() + long(at), childDisk.begin() + long(at + kSector), parentDisk.begin() + long(at)))
            child[bitmapAt + (firstSector + s) / 8] |= uint8_t(1 << ((firstSector + s) % 8));
        else   // the parent's: what the child's file holds there must never be read
            std::fill_n(child.begin() + long((present >> 20) * kMiB + s * kSector), kSector, uint8_t(0xEE));
    }
}

} // namespace orvane::testing
