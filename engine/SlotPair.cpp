/*
 * Reads the container's two metadata slots and picks the one the metadata is read from. Read takes
 * the first slot at its fixed offset and places the second from the first's capacity, or by
 * scanning pages when the first is unusable. It then lets choose rank the two and record the
 * sentence that explains the pick. Each slot found but not sound adds a damage sentence. readSlot
 * fills a SlotInfo from one page and checks its checksum with its own RangeChecksums.
 */
#include "SlotPair.h"

#include <array>
#include <cstdio>
#include <tuple>

#include "ByteSpan.h"
#include "ContainerFormat.h"
#include "MetadataSlotView.h"
#include "RangeChecksums.h"

namespace orvane {

namespace fmt = format::slot;

namespace {

const char* ordinal(int index)
{
    return index == 0 ? "first" : "second";
}

std::string slotStateText(const SlotInfo& slot, bool current)
{
    char offset[32];
    std::snprintf(offset, sizeof offset, "0x%llX", (unsigned long long)slot.offset);
    if (!slot.found)
        return "missing";
    std::string text = std::string("at ") + offset + " version " + std::to_string(slot.version);
    if (!slot.valid)
        text += " (not valid)";
    else if (!slot.inBounds)
        text += " (bank capacity or count out of bounds)";
    else if (!slot.checksumMatches)
        text += " (checksum does not match)";
    return text + (current ? " (current)" : "");
}

} // namespace

SlotInfo SlotPair::readSlot(const ContainerFile& file, uint64_t offset, const SlotRules& rules)
{
    std::array<uint8_t, format::kPageSize> page{};
    SlotInfo info;
    info.offset = offset;
    info.checksumKind = rules.checksumKind;
    // Offset 0 is what locateSecond returns when it finds no second slot; that case and a short
    // read leave found false, so the slot reads as missing.
    if (offset == 0 || file.ReadAt(offset, page.data(), page.size()) != int64_t(page.size()))
        return info;
    const MetadataSlotView view(ByteSpan(page.data(), page.size()));
    info.found = true;
    info.validity = view.validity();
    info.valid = info.validity == 1;
    info.version = view.version();
    info.capacity = view.bankCapacity();
    info.bankCount = view.bankCount();
    info.inBounds = info.capacity <= rules.maxCapacity && info.bankCount <= info.capacity;
    // The checksum covers the fixed fields and the whole bank table capacity;
    // a capacity that would not fit the largest slot cannot belong to a sound one.
    const uint64_t length = fmt::kChecksumFixedLength + uint64_t(fmt::kBankEntrySize) * info.capacity;
    // The checksummed range must fit in what is left of the slot area after its checksummed start.
    // Twice that as the budget lets Matches read the range once for each kind.
    const uint64_t areaLeft = fmt::kAreaSize - fmt::kChecksummedFrom;
    RangeChecksums checksums(file, 2 * areaLeft);   // room for both kinds
    bool checked = false;
    // A length past areaLeft fails without reading anything; otherwise Matches tries the expected
    // kind, then the other, and records in checksumKind which kind matched.
    info.checksumMatches = length <= areaLeft
        && checksums.Matches(offset + fmt::kChecksummedFrom, length, view.checksum(), rules.checksumKind,
                             info.checksumKind, checked);
    return info;
}

uint64_t SlotPair::locateSecond(const ContainerFile& file, const SlotInfo& first, const SlotRules& rules)
{
    // The second slot starts right where the first slot's area ends, and that area's size follows
    // from the first slot's capacity.
    if (first.valid && first.capacity <= rules.maxCapacity)
        return fmt::kPrimaryOffset + fmt::AreaBytes(first.capacity);
    // Without a usable first slot: the page whose own capacity puts it right
    // after a slot of that capacity.
    for (uint64_t offset = fmt::kPrimaryOffset + format::kPageSize; offset <= fmt::kSecondaryOffset;
         offset += format::kPageSize) {
        std::array<uint8_t, format::kPageSize> page{};
        if (file.ReadAt(offset, page.data(), page.size()) != int64_t(page.size()))
            break;
        const MetadataSlotView view(ByteSpan(page.data(), page.size()));
        if (view.validity() == 1 && view.bankCapacity() <= rules.maxCapacity
            && fmt::kPrimaryOffset + fmt::AreaBytes(view.bankCapacity()) == offset)
            return offset;
    }
    return 0;
}

SlotPair SlotPair::Read(const ContainerFile& file, const SlotRules& rules, const BankVerifier& verifyBanks)
{
    SlotPair pair;
    pair.slots_[0] = readSlot(file, fmt::kPrimaryOffset, rules);
    pair.slots_[1] = readSlot(file, locateSecond(file, pair.slots_[0], rules), rules);
    pair.choose(verifyBanks);
    // Damage sentences are added only when choose met an unsound slot, and only for slots that
    // were found, so a missing slot adds none here.
    for (int i = 0; i < 2 && pair.damage_; ++i)
        if (pair.slots_[i].found && !pair.slots_[i].sound())
            pair.choice_ += std::string(" The ") + ordinal(i) + " slot " + SlotDamageText(pair.slots_[i], rules) + ".";
    return pair;
}

void SlotPair::choose(const BankVerifier& verifyBanks)
{
    SlotInfo& first = slots_[0];
    SlotInfo& second = slots_[1];
    if (first.sound() && second.sound()) {
        // The comparison is strict, so equal versions keep the first slot and leave choice_ empty:
        // versions 5 and 5 give current 0.
        current_ = second.version > first.version ? 1 : 0;
        if (current_ == 1)
            choice_ = "The second metadata slot is used: its version " + std::to_string(second.version)
                + " is newer than the first's " + std::to_string(first.version) + ".";
        return;
    }
    // Every path below has at least one slot that is not sound.
    damage_ = true;
    if (first.sound() || second.sound()) {
        current_ = first.sound() ? 0 : 1;
        choice_ = std::string("The ") + ordinal(current_) + " metadata slot is used: it is the sound one.";
        return;
    }
    // Only a slot that is found and valid, and only when a verifier was given, has its banks
    // counted; any other slot counts 0.
    for (SlotInfo* slot : {&first, &second})
        slot->banksVerified = slot->usable() && verifyBanks ? verifyBanks(*slot) : 0;
    // A slot that is there and valid first; then the one whose banks verify;
    // then the newer; then the first.
    auto rank = [](const SlotInfo& s) { return std::make_tuple(s.usable(), s.banksVerified, s.version); };
    // Tuples compare in order, so usable counts first, then verified banks, then version, and a
    // full tie keeps the first slot. For example, both usable with 3 banks verified, versions 7
    // and 9, picks the second.
    current_ = rank(second) > rank(first) ? 1 : 0;
    const SlotInfo& used = slots_[current_];
    choice_ = std::string("Neither metadata slot is sound; the ") + ordinal(current_) + " is used: "
        + std::to_string(used.banksVerified) + " of its " + std::to_string(used.bankCount) + " banks verify.";
}

std::string SlotsStateText(const SlotPair& slots)
{
    return "first " + slotStateText(slots.slot(0), slots.current() == 0) + ", second "
        + slotStateText(slots.slot(1), slots.current() == 1);
}

std::string SlotDamageText(const SlotInfo& slot, const SlotRules& rules)
{
    if (!slot.found)
        return "is missing";
    if (!slot.valid)
        return "has the validity word " + std::to_string(slot.validity) + " instead of 1";
    if (slot.capacity > rules.maxCapacity)
        return "claims a bank capacity of " + std::to_string(slot.capacity) + ", more than the "
            + std::to_string(rules.maxCapacity) + " its format allows";
    if (slot.bankCount > slot.capacity)
        return "lists " + std::to_string(slot.bankCount) + " banks, more than its capacity of "
            + std::to_string(slot.capacity);
    if (!slot.checksumMatches)
        return std::string("fails its ") + ChecksumKindName(slot.checksumKind) + " checksum";
    return "is sound";
}

} // namespace orvane
