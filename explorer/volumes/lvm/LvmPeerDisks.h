#pragma once
// The other disks stored beside a disk in the same backup (or restore
// point), offered to its LVM reader as the places where the rest of a volume
// group may lie. A disk is opened only when a group needs it, at most once,
// and kept open while the peers live: the logical volumes read through it
// hold it. Safe from several threads (the explorer's workers share one set).

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ByteSource.h"

namespace orvane {

class LvmPeerDisks {
public:
    // Opens a disk: its bytes, or null with `problem`.
    using Opener = std::function<std::shared_ptr<const ByteSource>(std::string& problem)>;
    // The disks to offer, each with its opener, found when the peers are
    // first asked for: finding them may read a backup, which a reader's
    // worker does, not whoever makes the peers.
    using Lister = std::function<std::vector<std::pair<std::string, Opener>>()>;

    // Disks offered beside one: a machine's disks, with room to spare.
    static constexpr size_t kMaxDisks = 32;

    // `ownName` names the disk the peers stand beside ("disks/disk0.img").
    explicit LvmPeerDisks(std::string ownName, Lister lister = nullptr)
        : ownName_(std::move(ownName)), lister_(std::move(lister))
    {
    }

    // Offers a disk; false (and nothing added) past kMaxDisks.
    bool add(std::string name, Opener open);

    const std::string& ownName() const { return ownName_; }
    size_t count() const;
    std::string name(size_t index) const;
    // Disk `index`, opened on first use; null with `problem` when it cannot
    // be (the same problem each time after the first).
    std::shared_ptr<const ByteSource> open(size_t index, std::string& problem);

private:
    struct Disk {
        std::string name;
        Opener open;
        bool tried = false;
        std::shared_ptr<const ByteSource> source;
        std::string problem;
    };

    bool addLocked(std::string name, Opener open) const;
    void listOnce() const;

    std::string ownName_;
    Lister lister_;
    mutable std::once_flag listed_;
    mutable std::mutex mutex_;
    mutable std::vector<Disk> disks_;   // filled by the lister on first use
};

} // namespace orvane
