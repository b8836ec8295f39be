#pragma once
// Decoding of partition table sectors, apart from reading them: the entries of
// an MBR or extended boot record, a GPT header and its entry array, the one-
// byte type code a GPT type GUID stands for and the names of the codes. Every
// function takes bytes and keeps no state, so each can be tested and fuzzed
// on a buffer.

#include <cstdint>
#include <string>
#include <vector>

#include "ByteSpan.h"
#include "PartitionRecord.h"

namespace orvane {

class PartitionTableParser {
public:
    // One used entry of an MBR or EBR sector (sector count not 0).
    struct MbrEntry {
        size_t slot = 0;             // 0-3
        uint8_t type = 0;
        uint32_t firstLba = 0;
        uint32_t sectorCount = 0;
    };

    struct GptHeader {
        uint64_t myLba = 0;
        uint64_t alternateLba = 0;
        uint64_t entryArrayLba = 0;
        uint32_t entryCount = 0;
        uint32_t entrySize = 0;
        uint32_t entryArrayCrc = 0;
        bool headerCrcMatches = false;
    };

    // Bounds on what a GPT header may ask for: the array is read whole.
    static constexpr uint32_t kMaxGptEntries = 1024;
    static constexpr uint32_t kMaxGptEntrySize = 4096;

    // True when the 512-byte sector ends in 0xAA55.
    static bool HasBootSignature(ByteSpan sector);
    // True when the sector is an NTFS boot sector ("NTFS    " at byte 3).
    static bool IsNtfsBootSector(ByteSpan sector);
    // True when the 512 bytes at byte 1024 of a file system hold an ext superblock.
    static bool IsExtSuperblock(ByteSpan superblock);
    // The four entries of a sector with the boot signature, in slot order,
    // those with sector count 0 left out.
    static std::vector<MbrEntry> DecodeMbrEntries(ByteSpan sector);
    static bool IsExtendedType(uint8_t type);

    // The header in `sector` (512 bytes); false with `problem` saying why
    // when it is not one this reader takes (signature, size, array bounds).
    static bool DecodeGptHeader(ByteSpan sector, GptHeader& header, std::string& problem);
    // The used entries of an entry array, in array order, as records: entries
    // with an all-zero type GUID are unused and skipped, and so are entries
    // whose type maps to no code. An entry with first or last LBA 0, or that
    // ends before it starts, is skipped and named in `problems`. At most
    // `limit` records are appended.
    static void DecodeGptEntries(ByteSpan array, const GptHeader& header, size_t limit,
                                 std::vector<PartitionRecord>& records, std::vector<std::string>& problems);
    // CRC-32 as the GPT uses it (the zlib one).
    static uint32_t Crc32(ByteSpan bytes);

    // The code of a GPT type GUID: its first field in upper-case hexadecimal
    // without leading zeros, searched for the known texts; 0 for none.
    static uint16_t GptTypeCode(ByteSpan guid);
    // The name shown for a code; false for codes without one.
    static bool TypeName(uint16_t code, std::string& text);
};

} // namespace orvane
