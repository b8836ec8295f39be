#include "LvmPeerDisks.h"

namespace orvane {

bool LvmPeerDisks::add(std::string name, Opener open)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (disks_.size() >= kMaxDisks)
        return false;
    Disk disk;
    disk.name = std::move(name);
    disk.open = std::move(open);
    disks_.push_back(std::move(disk));
    return true;
}

size_t LvmPeerDisks::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return disks_.size();
}

std::string LvmPeerDisks::name(size_t index) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return index < disks_.size() ? disks_[index].name : std::string();
}

std::shared_ptr<const ByteSource> LvmPeerDisks::open(size_t index, std::string& problem)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= disks_.size()) {
        problem = "no stored disk " + std::to_string(index);
        return nullptr;
    }
    Disk& disk = disks_[index];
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
