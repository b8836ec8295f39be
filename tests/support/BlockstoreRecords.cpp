/*
 * Keeps the blockstore's records as runs of consecutive records that share one stored block and
 * one freed flag. add and addFreed both go through append, which extends the last run when it
 * matches. Lookups by record binary-search the runs. encodeLeafPage expands one page's share of
 * the records into descriptors, taking sizes and hashes from the spool and offsets from the
 * caller.
 */
#include "BlockstoreRecords.h"

#include <algorithm>
#include <stdexcept>

#include "BlockSpool.h"
#include "ContainerFormat.h"

namespace orvane::testing {

using namespace format;

namespace {
// Descriptor byte 34 of a block stored as it is, without header.
} // namespace

uint64_t BlockstoreRecords::add(uint32_t block, uint64_t count)
{
    return append(block, count, false);
}

uint64_t BlockstoreRecords::addFreed(uint32_t block, uint64_t count)
{
    return append(block, count, true);
}

uint64_t BlockstoreRecords::append(uint32_t block, uint64_t count, bool freed)
{
    // The index the first new record gets; with a count of 0 nothing is appended and this is the
    // index the next record would get.
    const uint64_t first = count_;
    if (count == 0)
        return first;
    // Runs merge only with the last one: add(3, 2) then add(3, 5) give one run {first 0, count 7},
    // but a following addFreed(3, 1) starts a new run because the freed flag differs.
    if (!runs_.empty() && runs_.back().block == block && runs_.back().freed == freed)
        runs_.back().count += count;
    else
        runs_.push_back(Run{first, count, block, freed});
    count_ += count;
    return first;
}

size_t BlockstoreRecords::runOf(uint64_t record) const
{
    if (record >= count_)
        throw std::out_of_range("blockstore record " + std::to_string(record) + " does not exist");
    // Runs are appended in record order, so `first` ascends. upper_bound finds the first run
    // starting after `record`, and the run before it holds the record: with runs starting at 0, 7
    // and 8, record 7 lands on run 1. The range check above ensures a run starting at 0 exists.
    auto after = std::upper_bound(runs_.begin(), runs_.end(), record,
                                  [](uint64_t r, const Run& run) { return r < run.first; });
    return size_t(after - runs_.begin()) - 1;
}

uint32_t BlockstoreRecords::blockOf(uint64_t record) const
{
    return runs_[runOf(record)].block;
}

bool BlockstoreRecords::isFreed(uint64_t record) const
{
    return runs_[runOf(record)].freed;
}

uint64_t BlockstoreRecords::leafPageCount() const
{
    // Rounds up, so a partly filled last page counts and no records give no pages.
    return (count_ + block_descriptor::kPerPage - 1) / block_descriptor::kPerPage;
}

uint32_t BlockstoreRecords::allocatedSize(const StoredBlock& block)
{
    // Rounds up to whole pages: a stored size of 5000 with 4096-byte pages gives 8192.
    return (block.storedSize + kPageSize - 1) / kPageSize * kPageSize;
}

void BlockstoreRecords::encodeLeafPage(uint64_t leaf, const BlockSpool& spool,
                                       const std::vector<uint64_t>& blockOffsets, MutableByteSpan page) const
{
    namespace bd = block_descriptor;
    const uint64_t first = leaf * bd::kPerPage;
    const uint64_t end = std::min(count_, first + bd::kPerPage);
    // A leaf past the last record leaves the caller's zeroed page as it is.
    if (first >= end)
        return;
    // Searched once; after that the loop only walks forward, since records rise through
    // consecutive runs.
    size_t run = runOf(first);
    for (uint64_t record = first; record < end; ++record) {
        while (record >= runs_[run].first + runs_[run].count)
            ++run;
        const StoredBlock& block = spool.block(runs_[run].block);
        MutableByteSpan d(page.data() + (record - first) * bd::kSize, bd::kSize);
        d.setU8(bd::kKind, bd::kKindInUse);
        // blockOffsets is indexed by stored block, and at() throws if the block has no offset.
        d.setU64le(bd::kOffset, blockOffsets.at(runs_[run].block));
        d.setU32le(bd::kAllocatedSize, allocatedSize(block));
        d.setU8(bd::kDedup, 0);
        // Relies on the caller having zeroed the page, since these fields are never written for a
        // freed record.
        if (runs_[run].freed)
            continue;   // usage, hash, compression and sizes stay 0
        d.setU32le(bd::kUsage, 1);
        d.setBytes(bd::kHash, block.hash.data(), block.hash.size());
        d.setU8(bd::kCompression, uint8_t(block.compression));
        d.setU32le(bd::kCompressedSize, block.storedSize);
        d.setU32le(bd::kSourceSize, block.sourceSize);
        d.setBytes(bd::kKeySetId, keySetId_.data(), keySetId_.size());
    }
}

} // namespace orvane::testing
