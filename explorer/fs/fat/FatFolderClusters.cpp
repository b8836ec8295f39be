/*
 * Reads a folder's cluster runs in reads of up to a MiB, each stretch fed with its offset from the
 * volume's start. When a read fails, its clusters are read again one at a time, and the loop stops
 * as soon as `ended` says the folder is over.
 */
#include "FatFolderClusters.h"

#include <algorithm>

namespace orvane {

namespace {
constexpr uint64_t kFolderReadBytes = 1 << 20;
}

void ReadFolderClusters(const ByteSource& disk, uint64_t volumeOffset, const FatLayout& layout,
                        const std::vector<FatClusterRun>& runs, const std::function<void(ByteSpan, uint64_t)>& feed,
                        const std::function<bool()>& ended,
                        const std::function<void(uint32_t cluster, const ReadResult& read)>& unreadable)
{
    const uint64_t clusterBytes = layout.clusterBytes();
    // Clusters per read, at least one: 4096-byte clusters give 256 per read.
    const uint64_t perRead = std::max<uint64_t>(1, kFolderReadBytes / clusterBytes);
    std::vector<uint8_t> bytes;
    for (const FatClusterRun& run : runs) {
        // `ended` is asked before every read, so reading stops once the decoder has met the end
        // entry.
        for (uint64_t done = 0; done < run.count && !ended(); done += perRead) {
            const uint64_t count = std::min<uint64_t>(perRead, run.count - done);
            const uint64_t at = layout.clusterOffset(uint32_t(run.first + done));
            bytes.resize(count * clusterBytes);
            if (disk.read(volumeOffset + at, bytes.size(), bytes.data()).ok()) {
                feed(ByteSpan(bytes.data(), bytes.size()), at);
                continue;
            }
            // The clusters of a failed read are read alone into the front of the same buffer;
            // those that fail are named through `unreadable` and not fed, and the decoder goes on
            // with the next one.
            for (uint64_t i = 0; i < count && !ended(); ++i) {
                const uint32_t cluster = uint32_t(run.first + done + i);
                const uint64_t one = layout.clusterOffset(cluster);
                const ReadResult single = disk.read(volumeOffset + one, clusterBytes, bytes.data());
                if (single.ok())
                    feed(ByteSpan(bytes.data(), clusterBytes), one);
                else
                    unreadable(cluster, single);
            }
        }
    }
}

} // namespace orvane
