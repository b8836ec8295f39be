/*
 * Keeps the peer disks in a capped list guarded by one mutex. The lister runs once, on the first
 * call of add or of any query, so the disks it offers come before any disk added by hand. Each
 * disk's opener runs at most once, and its source or problem is cached for every later call.
 */
#include "LvmPeerDisks.h"

namespace orvane {

bool LvmPeerDisks::add(std::string name, Opener open)
{
    listOnce();
    std::lock_guard<std::mutex> lock(mutex_);
    return addLocked(std::move(name), std::move(open));
}

bool LvmPeerDisks::addLocked(std::string name, Opener open) const
{
    if (disks_.size() >= kMaxDisks)
        return false;
    Disk disk;
    disk.name = std::move(name);
    disk.open = std::move(open);
    disks_.push_back(std::move(disk));
    return true;
}

void LvmPeerDisks::listOnce() const
{
    // The lister runs before the mutex is taken, so the lock is held only while its disks are
    // appended. Any disk offered past kMaxDisks is dropped.
    std::call_once(listed_, [this] {
        if (!lister_)
            return;
        std::vector<std::pair<std::string, Opener>> offered = lister_();
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [name, open] : offered)
            if (!addLocked(std::move(name), std::move(open)))
                break;
    });
}

size_t LvmPeerDisks::count() const
{
    listOnce();
    std::lock_guard<std::mutex> lock(mutex_);
    return disks_.size();
}

std::string LvmPeerDisks::name(size_t index) const
{
    listOnce();
    std::lock_guard<std::mutex> lock(mutex_);
    return index < disks_.size() ? disks_[index].name : std::string();
}

std::shared_ptr<const ByteSource> LvmPeerDisks::open(size_t index, std::string& problem)
{
    listOnce();
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= disks_.size()) {
        problem = "no stored disk " + std::to_string(index);
        return nullptr;
    }
    Disk& disk = disks_[index];
    // Set before opening, so a failed open is never retried.
    if (!disk.tried) {
        disk.tried = true;
        disk.source = disk.open(disk.problem);
        if (!disk.source && disk.problem.empty())
            disk.problem = "it cannot be opened";
    }
    problem = disk.problem;
    return disk.source;
}

} // namespace orvane
