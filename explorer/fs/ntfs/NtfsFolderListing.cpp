/*
 * Collects a folder's children from its $I30 index nodes, one node per addNode call. Each node's
 * entries are walked from the node header's offsets, and each key is checked to fit before it is
 * read. Children are deduplicated by record number across every node added.
 */
#include "NtfsFolderListing.h"

#include <algorithm>

#include "NtfsFormat.h"
#include "Utf16Text.h"

namespace orvane {

namespace {

constexpr size_t kEntryHeaderSize = ntfs::index_entry::kKey;

// Builds a child's NodeEntry from its $FILE_NAME key. The caller has already checked that the key
// holds the whole name.
NodeEntry EntryOf(ByteSpan key, uint64_t child, uint64_t folder)
{
    using namespace ntfs::file_name;
    NodeEntry entry;
    entry.node = child;
    entry.parent = folder;
    entry.attributes = key.u32le(kAttributes);
    entry.isFolder = entry.attributes & ntfs::file_attribute::kFolder;
    entry.isSystem = entry.attributes & ntfs::file_attribute::kSystem;
    entry.size = key.u64le(kDataSize);
    entry.created = NtfsTimeToUnix(key.u64le(kCreated));
    entry.modified = NtfsTimeToUnix(key.u64le(kModified));
    entry.accessed = NtfsTimeToUnix(key.u64le(kAccessed));
    entry.name = Utf16leToUtf8(key.sub(kName, 2 * size_t(key.u8(kNameLength))));
    return entry;
}

} // namespace

int64_t NtfsTimeToUnix(uint64_t time)
{
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    // Integer division drops the sub-second part. NTFS time 0 gives -11644473600.
    return int64_t(time / 10000000) - kSecondsFrom1601To1970;
}

std::string NtfsFolderListing::addNode(ByteSpan bytes, size_t header)
{
    using namespace ntfs::index_entry;
    if (!bytes.contains(header, ntfs::index_node::kSize))
        return "index node header at " + ntfs::Hex(header) + " runs past its record";
    // Both offsets are relative to the node header. The end is clamped to the bytes held, so a
    // too-large end cannot reach past them.
    const uint64_t first = uint64_t(header) + bytes.u32le(header + ntfs::index_node::kEntriesOffset);
    const uint64_t end = std::min<uint64_t>(uint64_t(header) + bytes.u32le(header + ntfs::index_node::kEntriesEnd), bytes.size());
    // Every entry is at least a header long, which bounds the walk.
    for (uint64_t at = first;;) {
        // A node that stops exactly at its end without a last-entry flag is no fault.
        if (at + kEntryHeaderSize > end)
            return at == end ? "" : "index entry at " + ntfs::Hex(at) + " runs past the node's end " + ntfs::Hex(end);
        const uint16_t length = bytes.u16le(at + kLength);
        // The last entry only closes the node, so its key is never read.
        if (bytes.u16le(at + kFlags) & kLast)
            return "";
        const uint16_t keyLength = bytes.u16le(at + kKeyLength);
        // A length of at least one header means the walk always moves forward. A key of at least
        // kName bytes means the name length and namespace bytes can be read.
        if (length < kEntryHeaderSize || length > end - at || keyLength > length - kEntryHeaderSize
            || keyLength < ntfs::file_name::kName)
            return "index entry at " + ntfs::Hex(at) + ": length " + ntfs::Hex(length) + ", key " + ntfs::Hex(keyLength)
                + " do not fit the node";
        const ByteSpan key = bytes.sub(at + kEntryHeaderSize, keyLength);
        if (ntfs::file_name::kName + 2 * size_t(key.u8(ntfs::file_name::kNameLength)) > keyLength)
            return "index entry at " + ntfs::Hex(at) + ": the name runs past the key";
        const uint64_t child = ntfs::RecordOf(bytes.u64le(at + kFileReference));
        // Dedup is by record number, so only the first name seen for a child is kept, including
        // across nodes.
        if (key.u8(ntfs::file_name::kNameSpace) != ntfs::file_name::kDos && listed_.insert(child).second)
            entries_.push_back(EntryOf(key, child, folder_));
        at += length;
    }
}

} // namespace orvane
