/*
 * Measures a range of a point's file against the chain's block map, writes the range through an
 * ObjectDump reading from the point source, and turns the result into text. Write records the
 * range and its absent count, and collects read failures through a problem listener installed only
 * for the dump's run. outcome, AbsentRunsText, WroteLine and ProblemLines then describe that last
 * Write.
 */
#include "PointFileSave.h"

#include <algorithm>

#include "StoredFileSave.h"

namespace orvane {

namespace {

// Absent blocks are named in runs, the first few of them.
constexpr size_t kNamedRuns = 10;

} // namespace

PointFileSave::PointFileSave(PointFileSource& source, std::string pointFile)
    : source_(source), pointFile_(std::move(pointFile))
{
}

PointFileSave::Coverage PointFileSave::CoverageOf(uint64_t start, uint64_t end) const
{
    Coverage c;
    const uint64_t blockSize = source_.blockSize();
    if (end <= start || blockSize == 0)
        return c;
    // Example: with blockSize 4096, the range [5000, 13000) gives first 1 and last 3, so 3 blocks.
    const uint64_t first = start / blockSize, last = (end - 1) / blockSize;
    const uint64_t mapped = source_.Map().MappedBlocks();
    c.blocks = last - first + 1;
    // Blocks at or past the mapped count are all absent: with mapped 2 and blocks 1 to 3, blocks 2
    // and 3 are counted here and only block 1 is looked up in the loop.
    c.absent = last >= mapped ? last - std::max(first, mapped) + 1 : 0;
    for (uint64_t b = first; b <= last && b < mapped; ++b)
        c.absent += source_.Map().LayerOf(b) == PointBlockMap::kNoLayer;
    // Capped by the range's length because the first and last blocks can lie partly outside it; in
    // the example with one absent block, min(8000, 2 * 4096) = 8000.
    c.heldBytes = std::min(end - start, (c.blocks - c.absent) * blockSize);
    return c;
}

std::string PointFileSave::OverclaimText() const
{
    return "its directory item claims " + std::to_string(source_.size())
        + " bytes, but the block lists of its chain cover " + std::to_string(source_.ListCovers());
}

ObjectDump::Result PointFileSave::Write(const std::string& output, uint64_t start, uint64_t end,
                                        ObjectDump::Pieces pieces, TaskContext& task)
{
    start_ = start;
    end_ = end;
    absent_ = CoverageOf(start, end).absent;
    failedBlocks_.clear();
    // emplace keeps the first reason for a block, so a block fetched twice is named once.
    source_.setProblemListener(
        [this](const StoredFileSource::BlockProblem& problem) { failedBlocks_.emplace(problem.block, problem.reason); });
    ObjectDump dump(source_, pointFile_);
    result_ = dump.Run(output, start, end, pieces, task);
    // Cleared after the run so that later reads of the source add nothing to this save's map.
    source_.setProblemListener({});
    written_ = dump.bytesWritten();
    error_ = dump.errorText();
    return result_;
}

PointFileSave::Outcome PointFileSave::outcome() const
{
    if (result_ == ObjectDump::CannotWrite)
        return Outcome::NotWritten;
    if (result_ == ObjectDump::Stopped)
        return Outcome::Stopped;
    // Checked before absent blocks, so a range with both kinds of problem is reported as Damaged.
    if (!failedBlocks_.empty())
        return Outcome::Damaged;
    return absent_ > 0 ? Outcome::Holes : Outcome::Stored;
}

std::string PointFileSave::AbsentRunsText() const
{
    const uint64_t blockSize = source_.blockSize();
    if (absent_ == 0 || end_ <= start_ || blockSize == 0)
        return "";
    const uint64_t first = start_ / blockSize, last = (end_ - 1) / blockSize;
    std::vector<std::string> runs;
    auto absentAt = [this](uint64_t b) { return source_.Map().LayerOf(b) == PointBlockMap::kNoLayer; };
    for (uint64_t b = first; b <= last; ++b) {
        if (!absentAt(b))
            continue;
        // Once ten runs are named, the next absent block adds "..." and ends the walk.
        if (runs.size() == kNamedRuns) {
            runs.push_back("...");
            break;
        }
        uint64_t runEnd = b;
        while (runEnd < last && absentAt(runEnd + 1))
            ++runEnd;
        runs.push_back(runEnd == b ? std::to_string(b) : std::to_string(b) + "-" + std::to_string(runEnd));
        // Jumping to the run's end makes the loop's increment land on the first block after the
        // run.
        b = runEnd;
    }
    std::string text;
    for (const std::string& run : runs)
        text += (text.empty() ? "" : ", ") + run;
    return text;
}

std::string PointFileSave::WroteLine(const std::string& shownPath, const std::string& pointText,
                                     const std::string& output) const
{
    return "Wrote " + std::to_string(written_) + " bytes of " + shownPath + " at " + pointText + " ("
        + StoredFileSave::ByteRange(start_, end_) + " of " + std::to_string(source_.size()) + ") to " + output;
}

std::vector<std::string> PointFileSave::ProblemLines() const
{
    std::vector<std::string> lines;
    if (absent_ > 0)
        lines.push_back(std::to_string(absent_)
                        + " blocks of the range are held by no file of the chain up to the point (blocks "
                        + AbsentRunsText() + "); they are written as zeros");
    const uint64_t blockSize = source_.blockSize();
    for (const auto& [block, reason] : failedBlocks_) {
        // The bytes of the file the block holds: the last block ends with the file.
        const uint64_t first = block * blockSize;
        // For block 2 of 4096-byte blocks in a 10000-byte file, the named bytes start at 8192 and
        // end at 10000 rather than 12288.
        lines.push_back("block " + std::to_string(block) + " ("
                        + StoredFileSave::ByteRange(first, std::min<uint64_t>(first + blockSize, source_.size())) + "): " + reason
                        + "; written as zeros");
    }
    return lines;
}

} // namespace orvane
