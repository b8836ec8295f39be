#pragma once
// Lists a folder's items: the directory pages its layout finds, read a page at
// a time, each item up to the first empty one.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ReadResult.h"
#include "DirItemRecord.h"

namespace orvane {

class ContainerModel;
class PageStore;

class FolderReader {
public:
    static constexpr size_t kCapacity = 4096;

    FolderReader(const PageStore& pages, const ContainerModel& model) : pages_(pages), model_(model) {}

    // Returns the number of records written to `out` (at most `capacity`);
    // `totalFound` receives how many the folder holds, `outcome` the first
    // page the listing had to skip and why.
    uint32_t ReadFolder(uint32_t page, uint32_t bank, std::vector<DirItemRecord>& out,
                        size_t capacity = kCapacity, uint64_t* totalFound = nullptr,
                        ReadResult* outcome = nullptr) const;

private:
    const PageStore& pages_;
    const ContainerModel& model_;
};

} // namespace orvane
