#pragma once
// The container's two metadata slots: where the second one lies (right after
// the first, which is as long as its bank table's capacity), which of them is
// sound, and which holds the current state. Writers count a slot's version up
// with every state they write; of two sound slots the newer is current, and
// of two of the same version the first. When neither is sound, the one whose
// banks verify is used.

#include <cstdint>
#include <functional>
#include <string>

#include "ChecksumKind.h"
#include "ContainerFile.h"

namespace orvane {

struct SlotInfo {
    uint64_t offset = 0;
    bool found = false;          // a slot lies there (for the second: where the first says, or found by its own size)
    bool valid = false;          // its validity word is 1
    bool inBounds = false;       // its capacity and bank count are within what the snapshot format allows
    bool checksumMatches = false;
    ChecksumKind checksumKind = ChecksumKind::Crc32c;   // the kind that matched, else the expected one
    uint32_t validity = 0;
    uint64_t version = 0;
    uint32_t capacity = 0;
    uint32_t bankCount = 0;
    // Filled only when neither slot is sound: the banks of its table that verify.
    uint32_t banksVerified = 0;

    bool sound() const { return found && valid && inBounds && checksumMatches; }
    bool usable() const { return found && valid; }
};

// What the header says a slot must be: its largest capacity and its checksum kind.
struct SlotRules {
    uint32_t maxCapacity = 0;
    ChecksumKind checksumKind = ChecksumKind::Crc32c;
};

class SlotPair {
public:
    // How many of a slot's banks verify; asked only when neither slot is sound.
    using BankVerifier = std::function<uint32_t(const SlotInfo&)>;

    static SlotPair Read(const ContainerFile& file, const SlotRules& rules, const BankVerifier& verifyBanks = {});

    const SlotInfo& slot(int index) const { return slots_[index]; }
    // 0 or 1: the slot the metadata is read from.
    int current() const { return current_; }
    // Why the current slot was chosen when it is not simply the first, sound
    // one, or that the other is damaged: one sentence, empty otherwise.
    const std::string& Choice() const { return choice_; }
    // The choice was forced by damage (a slot not sound), not by versions.
    bool ChoiceShowsDamage() const { return damage_; }

private:
    static SlotInfo readSlot(const ContainerFile& file, uint64_t offset, const SlotRules& rules);
    static uint64_t locateSecond(const ContainerFile& file, const SlotInfo& first, const SlotRules& rules);
    void choose(const BankVerifier& verifyBanks);

    SlotInfo slots_[2];
    int current_ = 0;
    std::string choice_;
    bool damage_ = false;
};

// Both slots in words: "first at 0x1000 version 5 (current), second at
// 0x81000 version 4 (checksum does not match)"; a slot that is not there is "missing".
std::string SlotsStateText(const SlotPair& slots);

// Why a slot is not sound, in a few words ("its checksum does not match").
std::string SlotDamageText(const SlotInfo& slot, const SlotRules& rules);

} // namespace orvane
