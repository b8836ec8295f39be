#pragma once
// Recognises the disk structures a 512-byte sector can start with: boot
// sectors, the GPT header, NTFS index and file records, the ext superblock and
// a drive firmware module. The data preview labels its rows with these, and
// the disk readers use the same tests to find their way into an image.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ByteSpan.h"

namespace orvane {

enum class DiskSignatureKind {
    NtfsBootSector,     // "NTFS" OEM ID at 3
    LegacyBootSector,   // 0x55 0xAA at 510 (MBR or another boot sector)
    GptHeader,          // "EFI " (of "EFI PART") at 0
    NtfsIndex,          // "INDX" at 0
    MarvellModule,      // "ROYL" at 0 (a hard drive firmware module)
    ExtSuperblock,      // 0xEF53 at 56
    NtfsFileRecord,     // "FILE" at 0
};

namespace disk_signature {
constexpr size_t kSectorBytes = 512;
constexpr size_t kNtfsOemId = 3;          // u32, "NTFS" of "NTFS    "
constexpr size_t kBootSignature = 510;    // u16, 0xAA55 read little-endian
constexpr size_t kRecordMagic = 0;        // u32, "EFI ", "INDX", "ROYL", "FILE"
constexpr size_t kExtMagic = 56;          // u16, s_magic of the ext superblock
constexpr uint16_t kBootSignatureValue = 0xAA55;
constexpr uint16_t kExtMagicValue = 0xEF53;
} // namespace disk_signature

// The kinds `sector` starts with, none when it holds fewer than 512 bytes.
// A boot sector or GPT header is reported alone (the first of them that holds,
// in the order of the enum); the other kinds can hold together and come in the
// order of the enum.
std::vector<DiskSignatureKind> DiskSignatureOf(ByteSpan sector);

} // namespace orvane
