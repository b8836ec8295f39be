#pragma once
// The stored blocks of the open container that a read found damaged (they
// fail their check or do not decode), by their offset in the file: every
// save, dump and preview adds what it meets, and the summary counts them.
// Safe to use from several reading threads.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace orvane {

class DamagedBlocks {
public:
    // The first reason given for a block is kept.
    void Note(uint64_t offset, const std::string& reason);
    uint64_t Count() const;
    // The damaged blocks and why, in offset order.
    std::map<uint64_t, std::string> List() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::map<uint64_t, std::string> blocks_;
};

} // namespace orvane
