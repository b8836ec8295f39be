#pragma once
// The two checksums a container's slots and banks are written with, and which
// one a writer used. Current writers use CRC-32C; writers of snapshot format 5
// and older, and the writer that marks its format version 0x10008, use CRC-32.
// The banks of the format 9 containers seen carry CRC-32C as their slots do,
// so banks follow the slot's kind. Either kind is accepted where it matches:
// a damaged format field must not fail every check; which one matched is kept.

#include <cstdint>

#include "ContainerFormat.h"

namespace orvane {

enum class ChecksumKind : uint8_t { Crc32c, Crc32 };

inline const char* ChecksumKindName(ChecksumKind kind)
{
    return kind == ChecksumKind::Crc32c ? "CRC-32C" : "CRC-32";
}

// The kind a writer of these header fields uses for its slots and banks.
inline ChecksumKind ExpectedChecksumKind(uint32_t formatVersion, uint32_t snapshotFormat)
{
    if (formatVersion == format::header::kOlderWriterFormat)
        return ChecksumKind::Crc32;
    return snapshotFormat > format::header::kLastCrc32SnapshotFormat ? ChecksumKind::Crc32c : ChecksumKind::Crc32;
}

} // namespace orvane
