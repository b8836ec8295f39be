#pragma once
// NTFS on-disk layouts: the boot sector, MFT file records, attribute headers,
// $FILE_NAME values, index nodes and entries, attribute list entries. Every
// offset is the field's byte offset from the start of its structure; all
// integers are little-endian.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ByteSpan.h"

namespace orvane::ntfs {

// Four ASCII characters as the little-endian u32 they read as on disk.
constexpr uint32_t Magic(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | (uint32_t(uint8_t(text[1])) << 8) | (uint32_t(uint8_t(text[2])) << 16)
        | (uint32_t(uint8_t(text[3])) << 24);
}

constexpr uint64_t kSectorBytes = 512;   // the unit of every LBA and of the update sequence strides
constexpr uint64_t kRootRecord = 5;
constexpr uint64_t kMftRecord = 0;

namespace boot {
constexpr size_t kOemId = 3;                 // char[8], "NTFS    "
constexpr size_t kBytesPerSector = 0x0B;     // u16
constexpr size_t kSectorsPerCluster = 0x0D;  // u8; 0xF4..0xFF mean 2^(256 - value)
constexpr size_t kTotalSectors = 0x28;       // u64, sectors of the volume
constexpr size_t kMftCluster = 0x30;         // u64, first cluster of the $MFT
constexpr size_t kClustersPerRecord = 0x40;  // i8; negative: a record holds 2^-value bytes
constexpr uint64_t kOemIdValue = 0x202020205346544EULL;   // "NTFS    "

// The one test of an NTFS boot sector: all eight bytes of its OEM ID.
inline bool Holds(ByteSpan sector)
{
    return sector.contains(kOemId, 8) && sector.u64le(kOemId) == kOemIdValue;
}
} // namespace boot

// The update sequence header common to FILE and INDX records.
namespace multi_sector {
constexpr size_t kMagic = 0;                 // u32, "FILE" or "INDX"
constexpr size_t kUpdateSequenceOffset = 4;  // u16
constexpr size_t kUpdateSequenceCount = 6;   // u16, one more than the sectors it protects
} // namespace multi_sector

namespace record {
constexpr uint32_t kMagic = Magic("FILE");
constexpr size_t kFlags = 0x16;              // u16: 0x1 in use, 0x2 folder
constexpr size_t kFirstAttribute = 0x14;     // u16
constexpr size_t kUsedSize = 0x18;           // u32
constexpr size_t kAllocatedSize = 0x1C;      // u32
constexpr size_t kBaseRecord = 0x20;         // u64 file reference; 0 in a base record
constexpr size_t kRecordNumber = 0x2C;       // u32, NTFS 3.1 records (first attribute at 0x30 or later)
constexpr uint16_t kInUse = 0x1;
constexpr uint16_t kFolder = 0x2;
} // namespace record

namespace attribute {
constexpr size_t kType = 0;                  // u32
constexpr size_t kLength = 4;                // u32
constexpr size_t kNonResident = 8;           // u8
constexpr size_t kNameLength = 9;            // u8, UTF-16 units
constexpr size_t kNameOffset = 0x0A;         // u16
constexpr size_t kFlags = 0x0C;              // u16
constexpr size_t kInstance = 0x0E;           // u16, the attribute's id within its record
// Resident
constexpr size_t kValueLength = 0x10;        // u32
constexpr size_t kValueOffset = 0x14;        // u16
constexpr size_t kResidentHeaderSize = 0x18;
// Non-resident
constexpr size_t kFirstVcn = 0x10;           // u64
constexpr size_t kLastVcn = 0x18;            // u64
constexpr size_t kRunListOffset = 0x20;      // u16
constexpr size_t kCompressionUnit = 0x22;    // u16, also set on sparse attributes
constexpr size_t kAllocatedSize = 0x28;      // u64
constexpr size_t kDataSize = 0x30;           // u64
constexpr size_t kInitializedSize = 0x38;    // u64
constexpr size_t kNonResidentHeaderSize = 0x40;

constexpr uint16_t kCompressionMask = 0x00FF;   // 0x0001: LZNT1
constexpr uint16_t kEncrypted = 0x4000;
constexpr uint16_t kSparse = 0x8000;

constexpr uint32_t kStandardInformation = 0x10;
constexpr uint32_t kAttributeList = 0x20;
constexpr uint32_t kFileName = 0x30;
constexpr uint32_t kData = 0x80;
constexpr uint32_t kIndexRoot = 0x90;
constexpr uint32_t kIndexAllocation = 0xA0;
constexpr uint32_t kEnd = 0xFFFFFFFF;
} // namespace attribute

// The file attribute flags of $FILE_NAME and of index keys.
namespace file_attribute {
constexpr uint32_t kReadOnly = 0x1;
constexpr uint32_t kHidden = 0x2;
constexpr uint32_t kSystem = 0x4;
constexpr uint32_t kSparse = 0x200;
constexpr uint32_t kCompressed = 0x800;
constexpr uint32_t kEncrypted = 0x4000;
constexpr uint32_t kFolder = 0x10000000;
} // namespace file_attribute

// A $STANDARD_INFORMATION value: the times the file system keeps current.
namespace standard_information {
constexpr size_t kCreated = 0x00;            // u64 NTFS time
constexpr size_t kModified = 0x08;
constexpr size_t kChanged = 0x10;            // the MFT record last changed
constexpr size_t kAccessed = 0x18;
constexpr size_t kTimesEnd = 0x20;
constexpr size_t kFileAttributes = 0x20;     // u32 file attribute flags
constexpr size_t kOwnerId = 0x30;            // u32; the 48-byte NTFS 1.2 value ends before it
} // namespace standard_information

// A $FILE_NAME value; index entries carry one as their key.
namespace file_name {
constexpr size_t kParent = 0x00;             // u64 file reference
constexpr size_t kCreated = 0x08;            // u64 NTFS time
constexpr size_t kModified = 0x10;
constexpr size_t kChanged = 0x18;
constexpr size_t kAccessed = 0x20;
constexpr size_t kDataSize = 0x30;           // u64
constexpr size_t kAttributes = 0x38;         // u32 file attribute flags
constexpr size_t kNameLength = 0x40;         // u8, UTF-16 units
constexpr size_t kNameSpace = 0x41;          // u8
constexpr size_t kName = 0x42;               // UTF-16LE
constexpr uint8_t kPosix = 0;
constexpr uint8_t kWin32 = 1;
constexpr uint8_t kDos = 2;
constexpr uint8_t kWin32AndDos = 3;
} // namespace file_name

namespace index_root {
constexpr size_t kRecordSize = 0x08;         // u32, bytes of one index record
constexpr size_t kNodeHeader = 0x10;
} // namespace index_root

// The header of a node of entries, in the index root and in index records.
namespace index_node {
constexpr size_t kEntriesOffset = 0x00;      // u32, from the node header
constexpr size_t kEntriesEnd = 0x04;         // u32, from the node header
constexpr size_t kFlags = 0x0C;              // u8: 0 small index, 1 large index
constexpr size_t kSize = 0x10;
} // namespace index_node

namespace index_record {
constexpr uint32_t kMagic = Magic("INDX");
constexpr size_t kNodeHeader = 0x18;
} // namespace index_record

namespace index_entry {
constexpr size_t kFileReference = 0x00;      // u64
constexpr size_t kLength = 0x08;             // u16
constexpr size_t kKeyLength = 0x0A;          // u16
constexpr size_t kFlags = 0x0C;              // u16: 0x1 has a sub-node, 0x2 last entry
constexpr size_t kKey = 0x10;                // the child's $FILE_NAME value
constexpr uint16_t kLast = 0x2;
} // namespace index_entry

namespace attribute_list {
constexpr size_t kType = 0x00;               // u32
constexpr size_t kLength = 0x04;             // u16
constexpr size_t kRecord = 0x10;             // u64 file reference
constexpr size_t kMinimumLength = 0x1A;
} // namespace attribute_list

// A file reference's record number: its low 48 bits.
constexpr uint64_t RecordOf(uint64_t reference) { return reference & 0xFFFFFFFFFFFFULL; }

// $I30, the name of the file name index of a folder, as UTF-16LE.
constexpr uint8_t kFileNameIndex[] = {'$', 0, 'I', 0, '3', 0, '0', 0};

// "0x1d8": offsets and values in messages, as a hex dump shows them.
inline std::string Hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

} // namespace orvane::ntfs
