#pragma once
// Reading a folder's clusters in order, for the FAT and exFAT readers alike:
// up to a MiB at a time, each stretch handed to `feed` with its offset in the
// volume until `ended` says the folder's entries are over. A read that fails
// is read again cluster by cluster, so that only the clusters that cannot be
// read are lost (their zeros would end the folder); each is named through
// `unreadable`.

#include <cstdint>
#include <functional>
#include <vector>

#include "ByteSource.h"
#include "ByteSpan.h"
#include "FatLayout.h"
#include "FatTable.h"

namespace orvane {

void ReadFolderClusters(const ByteSource& disk, uint64_t volumeOffset, const FatLayout& layout,
                        const std::vector<FatClusterRun>& runs, const std::function<void(ByteSpan, uint64_t)>& feed,
                        const std::function<bool()>& ended,
                        const std::function<void(uint32_t cluster, const ReadResult& read)>& unreadable);

} // namespace orvane
