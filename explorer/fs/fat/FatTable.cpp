/*
 * Reads a volume's file allocation table through a cache of chunks kept per table copy, and
 * follows cluster chains into runs of adjacent clusters. choose picks the copy whose first byte
 * matches the media byte. Later reads try that copy, then the others, so a chunk that cannot be
 * read in one copy can come from another. chain stops at the end mark, at the most clusters asked
 * for, at a cluster met again, or at any entry that names no next cluster, noting why.
 */
#include "FatTable.h"

#include <algorithm>
#include <map>

#include "FatFormat.h"

namespace orvane {

namespace {

// Whether `cluster` lies in one of the runs, each listed by its first cluster.
bool inRuns(const std::map<uint32_t, uint32_t>& runsByFirst, uint32_t cluster)
{
    // Finds the run with the largest first cluster at or below `cluster`: runs {10,3} and {20,1}
    // hold 12 but not 13.
    auto after = runsByFirst.upper_bound(cluster);
    if (after == runsByFirst.begin())
        return false;
    --after;
    return cluster - after->first < after->second;
}

} // namespace

FatTable::FatTable(const ByteSource& disk, uint64_t volumeOffset, const FatLayout& layout)
    : disk_(disk), volumeOffset_(volumeOffset), layout_(layout)
{
}

std::vector<uint32_t> FatTable::copiesInOrder() const
{
    // When only the active table is kept, no other copy is tried.
    if (layout_.activeFat >= 0)
        return {uint32_t(layout_.activeFat)};
    // The chosen copy comes first, then the rest by number: with three copies and copy 1 chosen,
    // the order is 1, 0, 2.
    std::vector<uint32_t> copies{chosen_};
    for (uint32_t copy = 0; copy < layout_.fatCount; ++copy)
        if (copy != chosen_)
            copies.push_back(copy);
    return copies;
}

bool FatTable::choose(std::string& why)
{
    // copiesInOrder reads chosen_, so this start makes copy 0, or the active one, the first tried.
    chosen_ = layout_.activeFat >= 0 ? uint32_t(layout_.activeFat) : 0;
    int firstReadable = -1;
    for (uint32_t copy : copiesInOrder()) {
        const Chunk& first = chunk(copy, 0);
        if (!first.read.ok() || first.bytes.empty())
            continue;
        if (firstReadable < 0)
            firstReadable = int(copy);
        // The first table byte repeats the media byte; the first copy that matches wins, and
        // failing that the first readable copy is used.
        if (first.bytes[0] == layout_.media) {
            chosen_ = copy;
            return true;
        }
    }
    if (firstReadable < 0) {
        why = "no copy of the file allocation table can be read";
        return false;
    }
    chosen_ = uint32_t(firstReadable);
    return true;
}

const FatTable::Chunk& FatTable::chunk(uint32_t copy, uint64_t index)
{
    // The copy goes in the top bits and the chunk index below, so each copy's chunks are kept
    // apart.
    const uint64_t key = (uint64_t(copy) << 48) | index;
    auto found = chunks_.find(key);
    if (found != chunks_.end())
        return found->second;
    // The whole cache is dropped when full, so a reference returned earlier must not be held
    // across a later call.
    if (chunks_.size() >= kMaxChunks)
        chunks_.clear();
    Chunk made;
    const uint64_t start = index * kChunkBytes;
    // The last chunk is cut at the table's end and a chunk wholly past it is empty; a failed read
    // is cached with its result and not read again.
    const uint64_t length = start < tableBytesOfOne() ? std::min(kChunkBytes, tableBytesOfOne() - start) : 0;
    made.bytes.resize(length);
    made.read = disk_.read(volumeOffset_ + layout_.fatOffset(copy) + start, length, made.bytes.data());
    return chunks_.emplace(key, std::move(made)).first->second;
}

bool FatTable::tableBytes(uint64_t offset, size_t length, uint8_t* out, ReadResult& read)
{
    // Bounds come first, so a cluster whose entry would lie past one table's size is reported as
    // corrupt rather than read.
    if (offset + length > tableBytesOfOne()) {
        read = ReadResult::Failed(ReadProblem::Corrupt, "a table entry past the table's end");
        return false;
    }
    for (uint32_t copy : copiesInOrder()) {
        bool whole = true;
        // Bytes are taken one at a time, so an entry that straddles two chunks still comes out
        // whole; an unreadable chunk moves on to the next copy, and `read` keeps the last failure.
        for (size_t i = 0; i < length && whole; ++i) {
            const Chunk& c = chunk(copy, (offset + i) / kChunkBytes);
            if (!c.read.ok()) {
                read = c.read;
                whole = false;
            } else {
                out[i] = c.bytes[(offset + i) % kChunkBytes];
            }
        }
        if (whole)
            return true;
    }
    return false;
}

FatTable::Next FatTable::next(uint32_t cluster, uint32_t& value, ReadResult& read)
{
    uint8_t bytes[4] = {};
    switch (layout_.width) {
    case FatLayout::Width::Fat12: {
        // FAT12 packs two entries into three bytes: cluster 5 reads bytes 7 and 8 and takes the
        // high 12 bits, while cluster 4 reads bytes 6 and 7 and takes the low 12.
        if (!tableBytes(uint64_t(cluster) * 3 / 2, 2, bytes, read))
            return Next::Unreadable;
        const uint32_t pair = bytes[0] | (uint32_t(bytes[1]) << 8);
        value = cluster % 2 ? pair >> 4 : pair & 0xFFF;
        if (value >= 0xFF8)
            return Next::End;
        if (value == 0xFF7)
            return Next::Bad;
        break;
    }
    case FatLayout::Width::Fat16:
        if (!tableBytes(uint64_t(cluster) * 2, 2, bytes, read))
            return Next::Unreadable;
        value = bytes[0] | (uint32_t(bytes[1]) << 8);
        if (value >= 0xFFF8)
            return Next::End;
        if (value == 0xFFF7)
            return Next::Bad;
        break;
    case FatLayout::Width::Fat32:
        if (!tableBytes(uint64_t(cluster) * 4, 4, bytes, read))
            return Next::Unreadable;
        // The top four bits are reserved and masked off before the marks are compared.
        value = (bytes[0] | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24)) & 0x0FFFFFFF;
        if (value >= 0x0FFFFFF8)
            return Next::End;
        if (value == 0x0FFFFFF7)
            return Next::Bad;
        break;
    case FatLayout::Width::Exfat:
        if (!tableBytes(uint64_t(cluster) * 4, 4, bytes, read))
            return Next::Unreadable;
        value = bytes[0] | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
        // exFAT has no reserved bits, and only all ones ends a chain.
        if (value == 0xFFFFFFFF)
            return Next::End;
        if (value == 0xFFFFFFF7)
            return Next::Bad;
        break;
    }
    // This is checked after the marks, so 0 means free on every width; any other value must be a
    // cluster of the volume.
    if (value == 0)
        return Next::Free;
    return layout_.isCluster(value) ? Next::Cluster : Next::Invalid;
}

uint64_t FatTable::chain(uint32_t first, uint64_t most, std::vector<FatClusterRun>& runs, ReadResult& problem)
{
    runs.clear();
    // A first cluster outside the volume gives no runs and a count of 0.
    if (!layout_.isCluster(first)) {
        problem.Note(ReadProblem::Corrupt, "first cluster " + std::to_string(first) + " is not a cluster of the volume");
        return 0;
    }
    // The loop guard: a cluster met again means the chain runs in a circle.
    std::map<uint32_t, uint32_t> runsByFirst;
    uint64_t collected = 0;
    uint32_t cluster = first;
    while (collected < most) {
        if (inRuns(runsByFirst, cluster)) {
            problem.Note(ReadProblem::Corrupt, "the chain from cluster " + std::to_string(first) + " comes back to cluster "
                                                   + std::to_string(cluster));
            break;
        }
        // Adjacent clusters lengthen the last run: 10, 11, 12, 20 give runs {10,3} and {20,1}.
        if (!runs.empty() && runs.back().first + runs.back().count == cluster)
            ++runs.back().count;
        else
            runs.push_back({cluster, 1});
        runsByFirst[runs.back().first] = runs.back().count;
        // Counting stops at `most` before the table is read again, so no entry past the last
        // wanted cluster is looked up.
        if (++collected == most)
            break;
        uint32_t value = 0;
        ReadResult read;
        const Next kind = next(cluster, value, read);
        if (kind == Next::Cluster) {
            cluster = value;
            continue;
        }
        const std::string where = "the chain from cluster " + std::to_string(first) + ", at cluster " + std::to_string(cluster);
        // Next::End matches none of these notes, so a chain that ends normally records nothing.
        if (kind == Next::Free)
            problem.Note(ReadProblem::Corrupt, where + ": the next is marked free");
        else if (kind == Next::Bad)
            problem.Note(ReadProblem::Corrupt, where + ": the next is marked bad");
        else if (kind == Next::Invalid)
            problem.Note(ReadProblem::Corrupt, where + ": the next, " + std::to_string(value) + ", is no cluster of the volume");
        else if (kind == Next::Unreadable)
            problem.Note(read.problem, where + ": the table cannot be read (" + read.what + ")");
        break;
    }
    // The number of clusters in `runs`, which may be fewer than `most` when the chain ends or
    // breaks.
    return collected;
}

} // namespace orvane
