#include "SlotPair.h"

#include <array>

#include "ByteSpan.h"
#include "ContainerFormat.h"
#include "MetadataSlotView.h"
#include "RangeChecksums.h"

namespace orvane {

namespace fmt = format::slot;

SlotInfo SlotPair::readSlot(const ContainerFile& file, uint64_t offset)
{
    std::array<uint8_t, format::kPageSize> page{};
    SlotInfo info;
    info.offset = offset;
    if (offset == 0 || file.ReadAt(offset, page.data(), page.size()) != int64_t(page.size()))
        return info;
    const MetadataSlotView view(ByteSpan(page.data(), page.size()));
    info.found = true;
    info.valid = view.validity() == 1;
    info.version = view.version();
    info.capacity = view.bankCapacity();
    // The checksum covers the fixed fields and the whole bank table capacity;
    // a capacity that would not fit the largest slot cannot belong to a sound one.
    const uint64_t length = fmt::kChecksumFixedLength + uint64_t(fmt::kBankEntrySize) * info.capacity;
    const uint64_t areaLeft = fmt::kAreaSize - fmt::kChecksummedFrom;
    RangeChecksums checksums(file, areaLeft);
    uint32_t crc = 0;
    info.checksumMatches = length <= areaLeft && checksums.Of(offset + fmt::kChecksummedFrom, length, crc)
        && crc == view.checksum();
    return info;
}

uint64_t SlotPair::locateSecond(const ContainerFile& file, const SlotInfo& first)
{
    if (first.valid && first.capacity <= fmt::kMaxBankEntries)
        return fmt::kPrimaryOffset + fmt::AreaBytes(first.capacity);
    // Without a usable first slot: the page whose own capacity puts it right
    // after a slot of that capacity.
    for (uint64_t offset = fmt::kPrimaryOffset + format::kPageSize; offset <= fmt::kSecondaryOffset;
         offset += format::kPageSize) {
        std::array<uint8_t, format::kPageSize> page{};
        if (file.ReadAt(offset, page.data(), page.size()) != int64_t(page.size()))
            break;
        const MetadataSlotView view(ByteSpan(page.data(), page.size()));
        if (view.validity() == 1 && view.bankCapacity() <= fmt::kMaxBankEntries
            && fmt::kPrimaryOffset + fmt::AreaBytes(view.bankCapacity()) == offset)
            return offset;
    }
    return 0;
}

SlotPair SlotPair::Read(const ContainerFile& file)
{
    SlotPair pair;
    pair.slots_[0] = readSlot(file, fmt::kPrimaryOffset);
    pair.slots_[1] = readSlot(file, locateSecond(file, pair.slots_[0]));
    const SlotInfo& first = pair.slots_[0];
    const SlotInfo& second = pair.slots_[1];
    pair.current_ = first.sound() && second.sound() && second.version > first.version ? 1 : 0;
    return pair;
}

} // namespace orvane
