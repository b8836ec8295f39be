#include "StoredFileSave.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>


namespace orvane {

bool StoredFileSave::Load(PageRef table, uint64_t fileSize, TaskContext& task)
{
    const ReadResult attached = reader_.attach(&storage_);
    if (!attached.ok()) {
        error_ = "cannot be read: " + attached.what;
        return false;
    }
    reader_.setFileSize(fileSize);
    const AllocationOutcome loaded = reader_.loadItem(table.page, table.bank, false, task);
    if (fileSize == 0)
        return true;
    if (loaded != AllocationOutcome::RecordsAvailable) {
        error_ = AllocationOutcomeText(loaded);
        return false;
    }
    return true;
}

std::string StoredFileSave::ByteRange(uint64_t first, uint64_t end)
{
    if (end <= first)
        return "no bytes";
    return "bytes " + std::to_string(first) + "-" + std::to_string(end - 1);
}

uint64_t StoredFileSave::ListCovers() const
{
    return reader_.blockCount() * uint64_t(reader_.blockSize());
}

bool StoredFileSave::ClaimsMoreThanListed(uint64_t end) const
{
    const BlockRecordList& list = reader_.blockList();
    return end > ListCovers() && !(list.Count() > 0 && list.at(0).isIncrementEntry());
}

// A list of sparse-numbered records covers every block up to its last, listed
// or sparse; any other list holds the blocks it names (by number, or by place).
StoredFileSave::Coverage StoredFileSave::CoverageOf(uint64_t start, uint64_t end) const
{
    Coverage c;
    const uint64_t blockSize = reader_.blockSize();
    if (end <= start || blockSize == 0)
        return c;
    const uint64_t first = start / blockSize, last = (end - 1) / blockSize;
    c.blocks = last - first + 1;
    // Bytes of the range inside block b.
    auto bytesIn = [&](uint64_t b) { return std::min(end, (b + 1) * blockSize) - std::max(start, b * blockSize); };
    const BlockRecordList& list = reader_.blockList();
    uint64_t listed = 0;
    if (list.Count() > 0 && list.at(0).isSparseNumbered()) {
        const uint64_t covered = std::min(last + 1, reader_.blockCount());
        if (covered > first) {
            listed = covered - first;
            c.heldBytes = std::min(end, covered * blockSize) - start;
        }
    } else {
        for (uint64_t i = 0; i < list.Count(); ++i) {
            const BlockRecord& r = list.at(i);
            c.numbered = c.numbered || r.isIncrementEntry();
            const uint64_t block = r.isNumbered() ? r.blockNumber() : i;
            if (block < first || block > last)
                continue;
            ++listed;
            c.heldBytes += bytesIn(block);
        }
    }
    c.unlisted = c.blocks - std::min(listed, c.blocks);
    return c;
}

bool StoredFileSave::HasRoomFor(const std::string& output, uint64_t bytes, std::string& why)
{
    const size_t slash = output.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : output.substr(0, slash);
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0) {
        why = folder + ": " + std::strerror(errno);
        return false;
    }
    const uint64_t available = uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
    if (available >= bytes)
        return true;
    why = folder + " has " + std::to_string(available) + " bytes free, " + std::to_string(bytes) + " are needed";
    return false;
}

ObjectDump::Result StoredFileSave::Write(const std::string& output, uint64_t start, uint64_t end,
                                         ObjectDump::Pieces pieces, BlockCheck check, TaskContext& task)
{
    failedBlocks_.clear();
    reader_.setBlockCheck(check);
    reader_.setProblemListener(
        [this](const StoredFileReader::BlockProblem& problem) { failedBlocks_.emplace(problem.block, problem.reason); });
    ObjectDump dump(reader_, storage_);
    const ObjectDump::Result result = dump.Run(output, start, end, pieces, task);
    reader_.setProblemListener({});
    written_ = dump.bytesWritten();
    error_ = dump.errorText();
    return result;
}

} // namespace orvane
