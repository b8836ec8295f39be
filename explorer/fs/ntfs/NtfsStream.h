#pragma once
// The disk extents of one non-resident attribute ($DATA, $INDEX_ALLOCATION,
// a long $ATTRIBUTE_LIST). A large or very fragmented attribute is spread over
// several pieces, each in its own extension record and covering its own range
// of virtual clusters: the pieces are put in cluster order so that no byte of
// the stream is lost, a gap between them reads as zeros and says so.

#include <cstdint>
#include <vector>

#include "DiskExtent.h"
#include "NtfsAttribute.h"
#include "ReadResult.h"

namespace orvane {

struct NtfsGeometry {
    uint64_t partitionFirstLba = 0;
    uint64_t clusterBytes = 4096;
    uint64_t volumeClusters = 0;

    uint64_t sectorsPerCluster() const { return clusterBytes / 512; }
};

struct NtfsStream {
    uint64_t size = 0;                 // the data size the first piece holds
    std::vector<DiskExtent> extents;   // in file order; sparse runs and what lies past the initialized size are holes
    bool compressed = false;
    bool encrypted = false;
    bool sparse = false;
    ReadResult problem;                // Corrupt with the fault, when a run list or a piece did not decode
};

// `pieces` are the non-resident attributes of one stream, in any order.
NtfsStream AssembleNtfsStream(std::vector<NtfsAttribute> pieces, const NtfsGeometry& geometry);

} // namespace orvane
