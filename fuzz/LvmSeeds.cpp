/*
 * Builds a small LVM2 physical-volume image from lvm_format offsets and recomputes the checksums
 * of a label and the metadata area it names. LvmSeedDisk writes every field and then calls
 * MendLvmChecksums, so seeds get their checksums from the same routine fuzz_lvm applies to mutated
 * inputs. The image ends right after its text; the device size and data area it declares lie past
 * that end.
 */
#include "LvmSeeds.h"

#include <algorithm>
#include <cstring>

#include "ByteSpan.h"
#include "LvmChecksum.h"
#include "LvmFormat.h"

namespace orvane::fuzz {

namespace {

using namespace lvm_format;

constexpr uint64_t kMetadataArea = 0x1000;
constexpr uint64_t kMetadataAreaSize = 0x1F000;

} // namespace

std::vector<uint8_t> LvmSeedDisk(const std::string& text)
{
    // The text is followed by one zero byte, which the location's text size counts; for example,
    // 10 bytes of text give 0x1000 + kSize + 11 bytes.
    std::vector<uint8_t> disk(kMetadataArea + mda_header::kSize + text.size() + 1, 0);
    disk[0] = 1;
    MutableByteSpan label(disk.data() + kSectorSize, kSectorSize);
    std::memcpy(label.data(), label::kId, label::kIdSize);
    // The label names its own sector, 1, the one it is written to.
    label.setU64le(label::kSectorNumber, 1);
    // The PV header starts 32 bytes into the label sector; the uuid and the area lists below are
    // placed from there.
    label.setU32le(label::kContentOffset, 32);
    std::memcpy(label.data() + label::kType, label::kTypeLvm2, label::kIdSize);
    std::memcpy(label.data() + 32, "fuzzPVuuidfuzzPVuuidfuzzPVuuid00", 32);
    label.setU64le(32 + pv_header::kDeviceSize, 64ull << 20);
    // Area entries are 16-byte offset/size pairs. The still-zero pair at +16 ends the data list,
    // so the metadata pair at +32 is the first one MendLvmChecksums finds after an end.
    label.setU64le(32 + pv_header::kAreas, 0x20000);                 // the data area, to the end
    label.setU64le(32 + pv_header::kAreas + 32, kMetadataArea);      // after the data list's end
    label.setU64le(32 + pv_header::kAreas + 40, kMetadataAreaSize);
    MutableByteSpan header(disk.data() + kMetadataArea, mda_header::kSize);
    std::memcpy(header.data() + mda_header::kMagic, mda_header::kMagicValue, mda_header::kMagicSize);
    header.setU32le(mda_header::kVersion, 1);
    header.setU64le(mda_header::kStart, kMetadataArea);
    header.setU64le(mda_header::kAreaSize, kMetadataAreaSize);
    // The text's offset counts from the area start, as MendLvmChecksums reads it.
    header.setU64le(mda_header::kLocations + mda_header::kLocationOffset, mda_header::kSize);
    header.setU64le(mda_header::kLocations + mda_header::kLocationTextSize, text.size() + 1);
    std::memcpy(disk.data() + kMetadataArea + mda_header::kSize, text.data(), text.size());
    // Runs after every covered byte is written.
    MendLvmChecksums(disk);
    return disk;
}

void MendLvmChecksums(std::vector<uint8_t>& disk)
{
    // Takes the first of the first kSectorsScanned whole sectors that starts with the label id,
    // and returns after it.
    for (uint64_t sector = 0; sector < label::kSectorsScanned && (sector + 1) * kSectorSize <= disk.size(); ++sector) {
        MutableByteSpan label(disk.data() + sector * kSectorSize, kSectorSize);
        const ByteSpan labelBytes(label.data(), kSectorSize);
        if (std::memcmp(label.data(), label::kId, label::kIdSize) != 0)
            continue;
        const uint32_t content = labelBytes.u32le(label::kContentOffset);
        // The first metadata area: after the data areas' list and its end.
        uint64_t area = 0;
        // A zero offset and size end a list, so `lists` counts the ends seen. The first non-zero
        // offset after the first end is the metadata area; for the seed, that is the data pair,
        // the zero pair, then 0x1000.
        for (size_t at = size_t(content) + pv_header::kAreas, lists = 0; at + 16 <= kSectorSize && lists < 2; at += 16) {
            const uint64_t offset = labelBytes.u64le(at);
            if (offset == 0 && labelBytes.u64le(at + 8) == 0)
                ++lists;
            else if (lists == 1 && area == 0)
                area = offset;
        }
        // area is checked against disk.size() before disk.size() - area is formed, so no
        // subtraction wraps; the text check below is ordered the same way.
        if (area != 0 && area <= disk.size() && mda_header::kSize <= disk.size() - area) {
            MutableByteSpan header(disk.data() + area, mda_header::kSize);
            const ByteSpan headerBytes(header.data(), mda_header::kSize);
            const uint64_t offset = headerBytes.u64le(mda_header::kLocations);
            const uint64_t size = headerBytes.u64le(mda_header::kLocations + mda_header::kLocationTextSize);
            if (offset <= disk.size() - area && size <= disk.size() - area - offset)
                header.setU32le(mda_header::kLocations + mda_header::kLocationChecksum,
                                LvmChecksum(ByteSpan(disk.data() + area + offset, size_t(size))));
            // Computed after the text checksum is stored, since it covers the header from byte 4
            // to its end, the locations included.
            header.setU32le(mda_header::kChecksum, LvmChecksum(ByteSpan(header.data() + 4, mda_header::kSize - 4)));
        }
        // Written last, over the sector from kChecksummedFrom, even when no metadata area was
        // found.
        label.setU32le(label::kChecksum, LvmChecksum(ByteSpan(label.data() + label::kChecksummedFrom,
                                                                kSectorSize - label::kChecksummedFrom)));
        return;
    }
}

} // namespace orvane::fuzz
