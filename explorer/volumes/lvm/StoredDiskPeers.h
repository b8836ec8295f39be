#pragma once
// The disks stored beside one in a backup, as the peers its LVM reader may
// complete a volume group from: the other stored files of the disk's folder
// (a machine's disks are stored side by side), or of its machine's folder at
// a restore point. Files smaller than any physical volume are left out; each
// is opened only when a group needs it, read as `extract` reads it (its
// block list freshly compiled) and as the disk inside it when it wraps one.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BackupSet.h"
#include "BackupStorage.h"
#include "BlockCheck.h"
#include "DirItemRecord.h"
#include "LvmPeerDisks.h"

namespace orvane {

class StoredDiskPeers {
public:
    // Below this no physical volume fits its label, metadata and one extent.
    static constexpr uint64_t kMinBytes = 1u << 20;

    // The stored files of `items`, the listing of folder `folderPath` of
    // `storage` (which outlives the peers), except `ownName`.
    static std::shared_ptr<LvmPeerDisks> InFolder(BackupStorage& storage, const std::vector<DirItemRecord>& items,
                                                  const std::string& folderPath, const std::string& ownName,
                                                  BlockCheck check);
    // The machine's files at `point` of `set` beside the one at `ownPath`,
    // listed from the point's file when the peers are first asked for.
    static std::shared_ptr<LvmPeerDisks> AtPoint(std::shared_ptr<const BackupSet> set, const RestorePoint& point,
                                                 const std::string& ownPath, BlockCheck check);
};

} // namespace orvane
