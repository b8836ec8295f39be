#pragma once
// Recognises which known structure starts a 512-byte sector or a 4096-byte page
// from its first 36 bytes. The tests run in a fixed order; the first that holds
// decides.

#include <cstddef>
#include <cstdint>

namespace orvane {

enum SectorKind : int32_t {
    SECTOR_UNKNOWN = -1,
    SECTOR_BANK_HEADER = 1,
    SECTOR_INDEX_LIST = 2,
    SECTOR_MIB_MARKER = 3,
    SECTOR_FILE_BLOCK_TABLE = 4,
    SECTOR_BLOCKSTORE_PAGE = 5,
    SECTOR_DIRECTORY = 7,
    SECTOR_REFERENCE_MATCH = 8,
    SECTOR_COMPRESSED_BLOCK = 10,
    SECTOR_INDEX_SINGLE = 11,
};

class SectorClassifier {
public:
    static constexpr size_t kBytesExamined = 36;

    // buffer must hold at least 36 bytes; size is not used by the tests.
    // reference: the caller's 64-bit reference (a page's own PageRef, or 0).
    int32_t Classify(const uint8_t* buffer, size_t size, uint32_t referenceLow, uint32_t referenceHigh) const;

private:
    static constexpr size_t kAllocationMap = 4;   // one byte per page of the bank
    static constexpr uint32_t kLargestAllocation = 64u << 20;   // far above any block size
    static bool isBankHeader(const uint8_t* buffer);
    static bool isBlockstorePage(const uint8_t* buffer);
};

} // namespace orvane
