#pragma once
// What a ContainerBuilder has been given, before any of it is laid out: the
// backup's tree, the stored blocks and blockstore records, the pages a test
// reserved for itself, and the slot fields it overrides. ContainerWriter lays
// it out and writes it.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "BankPages.h"
#include "BlockSpool.h"
#include "BlockstoreRecords.h"
#include "ContainerBuilder.h"
#include "PageRef.h"

namespace orvane::testing {

struct ContentNode {
    std::string name;
    std::string path;                       // slash-separated, without a leading slash
    uint32_t type = 0;                      // 1 for folders
    uint64_t size = 0;                      // stored files: bytes
    std::vector<size_t> children;           // folders: their items, in the order added
    std::vector<uint64_t> records;          // stored files: blockstore record of each block
    bool increment = false;                 // an incremental disk: only the numbered blocks are listed
    std::vector<uint64_t> blockNumbers;     // increment disks: number of each listed block, ascending
    static constexpr uint64_t kSparseBlock = ~uint64_t(0);   // in `records`: a block of a sparse table
};

struct BuilderContent {
    static constexpr uint32_t kNoBlock = std::numeric_limits<uint32_t>::max();

    explicit BuilderContent(const BuilderOptions& o) : options(o), reserved(o.pagesPerBank)
    {
        if (o.encrypted)
            records.setKeySetId(kKeySetId);
    }
    // The key set an encrypted container's blocks name.
    static constexpr std::array<uint8_t, 16> kKeySetId = {0x6b, 0x65, 0x79, 0x73, 0x65, 0x74, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

    BuilderOptions options;
    BankPages reserved;                                          // pages taken before the layout
    std::unordered_map<uint64_t, std::vector<uint8_t>> ownPages;   // by PageRef::packed(), 4096 bytes each
    std::vector<ContentNode> nodes;                              // [0] is the root folder
    BlockSpool spool;
    BlockstoreRecords records;
    uint32_t unusedBlock = kNoBlock;                             // stored block of the unused records
    uint32_t freedBlock = kNoBlock;                              // the space the freed records name
    std::optional<PageRef> rootOverride;
    std::optional<PageRef> blockstoreOverride;
    std::optional<uint32_t> bankCountOverride;
    std::optional<uint32_t> validityOverride;
};

} // namespace orvane::testing
