#pragma once
// Decoding an NTFS run list: the packed (length, cluster delta) pairs of a
// non-resident attribute. A run without offset bytes (or with a delta of -1)
// is sparse: it holds no clusters, and the delta of the next run still counts
// from the last run that had some.

#include <cstdint>
#include <string>
#include <vector>

#include "ByteSpan.h"

namespace orvane {

struct NtfsRun {
    uint64_t clusterCount = 0;
    uint64_t firstCluster = 0;   // meaningless for a sparse run
    bool sparse = false;
};

struct NtfsRunList {
    std::vector<NtfsRun> runs;
    uint64_t clusterCount = 0;   // all runs together, sparse ones included
    std::string fault;           // empty when the list ended at its end marker

    bool complete() const { return fault.empty(); }
};

// The most clusters one list may cover: far beyond any real file, small enough
// that clusters of up to 2 MiB, counted in sectors, cannot overflow 64 bits.
constexpr uint64_t kMaxRunListClusters = uint64_t(1) << 40;

// Decodes `bytes` up to the end marker. Runs must lie inside the volume's
// `volumeClusters`; the first run that does not (or that runs past `bytes`,
// or has a header no run list holds) ends the list and says so in `fault`.
NtfsRunList DecodeNtfsRunList(ByteSpan bytes, uint64_t volumeClusters);

} // namespace orvane
