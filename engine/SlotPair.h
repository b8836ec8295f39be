#pragma once
// The container's two metadata slots: where the second one lies (right after
// the first, which is as long as its bank table's capacity), which of them is
// sound, and which holds the current state. Writers count a slot's version up
// with every state they write; of two sound slots the newer is current, and
// of two of the same version the first.

#include <cstdint>

#include "ContainerFile.h"

namespace orvane {

struct SlotInfo {
    uint64_t offset = 0;
    bool found = false;          // a slot lies there (for the second: where the first says, or found by its own size)
    bool valid = false;          // its validity word is 1
    bool checksumMatches = false;
    uint64_t version = 0;
    uint32_t capacity = 0;

    bool sound() const { return found && valid && checksumMatches; }
};

class SlotPair {
public:
    static SlotPair Read(const ContainerFile& file);

    const SlotInfo& slot(int index) const { return slots_[index]; }
    // 0 or 1: the slot the metadata is read from.
    int current() const { return current_; }

private:
    static SlotInfo readSlot(const ContainerFile& file, uint64_t offset);
    static uint64_t locateSecond(const ContainerFile& file, const SlotInfo& first);

    SlotInfo slots_[2];
    int current_ = 0;
};

} // namespace orvane
