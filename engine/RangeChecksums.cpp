/*
 * Computes CRC-32 or CRC-32C checksums of byte ranges of a file under a read budget, remembering
 * each result by offset, length and kind. Of answers from that memory first, then from kept_ or
 * prefetched_ results, and only then reads the file. Every answer not already remembered is
 * charged its readable bytes against budget_, and a range that would exceed it is refused.
 * Prefetch computes ranges ahead on several threads into prefetched_ without charging the budget;
 * Of charges it when it takes them. Matches tries the expected kind first, then the other.
 */
#include "RangeChecksums.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "ContainerFile.h"
#include "Crc32.h"
#include "Crc32c.h"

namespace orvane {

namespace {
// Small enough to stay in the processor's cache between the copy out of the
// page cache and the checksum.
constexpr size_t kChunk = 256u << 10;
} // namespace

bool RangeChecksums::Of(uint64_t offset, uint64_t length, ChecksumKind kind, uint32_t& crc)
{
    const auto key = std::make_tuple(offset, length, kind);
    if (const auto found = known_.find(key); found != known_.end()) {
        crc = found->second;
        return true;
    }
    // Only bytes inside the file count, so a range starting past the end costs nothing. Hits in
    // kept_ and prefetched_ are charged like a fresh read; only a result already in known_ is
    // free.
    const uint64_t readable = readableOf(offset, length);
    if (readable > budget_)
        return false;
    budget_ -= readable;
    if (const auto kept = kept_.find(key); kept != kept_.end()) {
        crc = kept->second;
    } else if (const auto ahead = prefetched_.find(key); ahead != prefetched_.end()) {
        crc = ahead->second;
        // A prefetched result is taken once; from then on it is answered from known_.
        prefetched_.erase(ahead);
        readAny_ = true;
    } else {
        crc = compute(offset, length, readable, kind, chunk_);
        readAny_ = true;
    }
    known_.emplace(key, crc);
    return true;
}

bool RangeChecksums::Matches(uint64_t offset, uint64_t length, uint32_t stored, ChecksumKind expected,
                             ChecksumKind& matched, bool& checked)
{
    // checked goes false when the budget refuses either kind, so a false return with checked true
    // means neither kind matched `stored`; matched is then left as `expected`.
    const ChecksumKind other = expected == ChecksumKind::Crc32c ? ChecksumKind::Crc32 : ChecksumKind::Crc32c;
    matched = expected;
    checked = true;
    for (ChecksumKind kind : {expected, other}) {
        uint32_t crc = 0;
        if (!Of(offset, length, kind, crc)) {
            checked = false;
            return false;
        }
        if (crc == stored) {
            matched = kind;
            return true;
        }
    }
    return false;
}

uint64_t RangeChecksums::readableOf(uint64_t offset, uint64_t length) const
{
    const uint64_t size = file_.GetSize();
    return offset >= size ? 0 : std::min(length, size - offset);
}

void RangeChecksums::Prefetch(const std::vector<std::pair<uint64_t, uint64_t>>& ranges, ChecksumKind kind)
{
    struct Job {
        uint64_t offset, length, readable;
        uint32_t crc = 0;
    };
    std::vector<Job> jobs;
    std::set<std::pair<uint64_t, uint64_t>> queued;
    // A local copy of the budget, so the queue holds no more than Of could later afford, taken in
    // range order; a range too large is skipped, and smaller ones after it may still fit.
    uint64_t budget = budget_;
    for (const auto& [offset, length] : ranges) {
        const auto key = std::make_tuple(offset, length, kind);
        const uint64_t readable = readableOf(offset, length);
        if (known_.count(key) || readable > budget)
            continue;
        budget -= readable;
        // Empty ranges, ranges already held in kept_ or prefetched_, and duplicate ranges are not
        // queued.
        if (readable > 0 && !kept_.count(key) && !prefetched_.count(key) && queued.emplace(offset, length).second)
            jobs.push_back(Job{offset, length, readable});
    }
    // With fewer than two jobs nothing is prefetched; Of computes a lone range itself when asked.
    const unsigned workers = std::min<size_t>(std::max(2u, std::thread::hardware_concurrency()), jobs.size());
    if (workers < 2)
        return;
    std::atomic<size_t> next{0};
    // Each worker takes the next job index from the shared counter and uses its own chunk buffer;
    // each job writes only its own crc, so results are gathered after the join.
    auto work = [&] {
        std::vector<uint8_t> chunk;
        for (size_t i = next++; i < jobs.size(); i = next++)
            jobs[i].crc = compute(jobs[i].offset, jobs[i].length, jobs[i].readable, kind, chunk);
    };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < workers; ++i)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    for (const Job& job : jobs)
        prefetched_.emplace(std::make_tuple(job.offset, job.length, kind), job.crc);
}

uint32_t RangeChecksums::compute(uint64_t offset, uint64_t length, uint64_t readable, ChecksumKind kind,
                                 std::vector<uint8_t>& chunk) const
{
    const bool castagnoli = kind == ChecksumKind::Crc32c;
    // The buffer grows to at most 256 KiB and is reused across calls; a 10 KiB range needs only 10
    // KiB.
    if (chunk.size() < std::min<uint64_t>(readable, kChunk))
        chunk.resize(size_t(std::min<uint64_t>(readable, kChunk)));
    uint32_t crc = 0;
    uint64_t done = 0;
    while (done < readable) {
        const size_t want = size_t(std::min<uint64_t>(readable - done, chunk.size()));
        const int64_t got = file_.ReadAt(offset + done, chunk.data(), want);
        // A failed or empty read ends the loop, and the rest of the range is then hashed as zeros.
        if (got <= 0)
            break;
        crc = castagnoli ? Crc32c::Extend(crc, chunk.data(), size_t(got)) : Crc32::Extend(crc, chunk.data(), size_t(got));
        done += uint64_t(got);
    }
    // Bytes past the readable part count as zeros: a 1000-byte range at offset 100 of a 600-byte
    // file hashes 500 bytes read and 500 zeros.
    return castagnoli ? Crc32c::ExtendZeros(crc, length - done) : Crc32::ExtendZeros(crc, length - done);
}

} // namespace orvane
