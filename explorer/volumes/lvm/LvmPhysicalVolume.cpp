/*
 * Finds an LVM2 physical volume's label in its first four sectors, decodes the header the label
 * points to, then reads each metadata area's header and the text copies that header lists. read
 * resets the object and runs readLabel, which hands the label's sector to decodeHeader.
 * readMetadataArea runs for each metadata area only when both of those succeed, and it calls
 * readText once per listed location. Every failure is recorded as text in problems_. Label and
 * header failures make read return false, while area and text failures drop only that area or
 * copy. textBytes_ caps the text kept across all areas.
 */
#include "LvmPhysicalVolume.h"

#include <algorithm>
#include <cstring>

#include "ByteSpan.h"
#include "LvmChecksum.h"
#include "LvmFormat.h"

namespace orvane {

namespace {

using namespace lvm_format;

bool holdsLabel(ByteSpan sector)
{
    return sector.size() >= kSectorSize && std::memcmp(sector.data(), label::kId, label::kIdSize) == 0
        && std::memcmp(sector.data() + label::kType, label::kTypeLvm2, label::kIdSize) == 0;
}

std::string byteText(uint64_t offset)
{
    return "byte " + std::to_string(offset);
}

} // namespace

bool LvmPhysicalVolume::Probe(const ByteSource& pv)
{
    // Reads all four candidate sectors at once (2048 bytes), so a source shorter than that is
    // never taken for a volume.
    std::vector<uint8_t> sectors(label::kSectorsScanned * kSectorSize);
    if (pv.size() < sectors.size())
        return false;
    pv.read(0, sectors.size(), sectors.data());
    for (uint64_t i = 0; i < label::kSectorsScanned; ++i)
        if (holdsLabel(ByteSpan(sectors.data() + i * kSectorSize, kSectorSize)))
            return true;
    return false;
}

bool LvmPhysicalVolume::read(const ByteSource& pv)
{
    *this = LvmPhysicalVolume();
    std::vector<uint8_t> sector;
    if (!readLabel(pv, sector))
        return false;
    // Reached only with a decoded header. Each area's failures are noted and the next area is
    // still read.
    for (const Area& area : metadataAreas_)
        readMetadataArea(pv, area);
    if (metadataAreas_.empty())
        problems_.push_back("the physical volume has no metadata area: its volume group is described on another one");
    return true;
}

bool LvmPhysicalVolume::readLabel(const ByteSource& pv, std::vector<uint8_t>& sector)
{
    sector.assign(kSectorSize, 0);
    for (uint64_t i = 0; i < label::kSectorsScanned; ++i) {
        // A sector that cannot be read, or that lacks the id and type, is skipped and the next one
        // is tried.
        const ReadResult read = pv.read(i * kSectorSize, kSectorSize, sector.data());
        const ByteSpan bytes(sector.data(), sector.size());
        if (!read.ok() || !holdsLabel(bytes))
            continue;
        const std::string place = "the LVM label in sector " + std::to_string(i);
        // The label must name the sector it was found in. A label that names another sector is
        // refused, and the remaining sectors are not tried.
        if (bytes.u64le(label::kSectorNumber) != i) {
            problems_.push_back(place + " says it lies in sector " + std::to_string(bytes.u64le(label::kSectorNumber)));
            return false;
        }
        // The checksum covers bytes 20-511 of the sector, which include the content offset and the
        // type.
        if (LvmChecksum(bytes.sub(label::kChecksummedFrom, kSectorSize - label::kChecksummedFrom))
            != bytes.u32le(label::kChecksum)) {
            problems_.push_back(place + " fails its checksum");
            return false;
        }
        labelSector_ = i;
        return decodeHeader(sector, bytes.u32le(label::kContentOffset));
    }
    problems_.push_back("no LVM label in sectors 0-3");
    return false;
}

// The header's two area lists run on to the end of the label's sector at most.
bool LvmPhysicalVolume::decodeHeader(const std::vector<uint8_t>& sector, uint32_t contentOffset)
{
    const std::string place = "the physical volume header in sector " + std::to_string(labelSector_);
    // The lower bound keeps the header past the label's type (byte 32). The upper bound, 472 (512
    // - 40), leaves room for the uuid and device size, which are read without a check. The area
    // pairs are checked one by one below.
    if (contentOffset < label::kType + label::kIdSize || contentOffset > kSectorSize - pv_header::kAreas) {
        problems_.push_back(place + " starts at byte " + std::to_string(contentOffset) + ", outside its sector");
        return false;
    }
    const ByteSpan header = ByteSpan(sector.data(), sector.size()).sub(contentOffset, kSectorSize - contentOffset);
    uuid_.assign(reinterpret_cast<const char*>(header.data() + pv_header::kUuid), pv_header::kUuidSize);
    deviceSize_ = header.u64le(pv_header::kDeviceSize);
    size_t at = pv_header::kAreas;
    // The data areas come first. The metadata areas continue right after the zero pair that ends
    // the first list.
    for (std::vector<Area>* list : {&dataAreas_, &metadataAreas_}) {
        for (;;) {
            if (!header.contains(at, pv_header::kAreaSize)) {
                problems_.push_back(place + ": its list of areas runs past the sector");
                return false;
            }
            const Area area{header.u64le(at), header.u64le(at + 8)};
            at += pv_header::kAreaSize;
            if (area.offset == 0 && area.size == 0)
                break;
            // Each list is capped at kMaxAreas. The ending all-zero pair is not counted.
            if (list->size() >= kMaxAreas) {
                problems_.push_back(place + " lists more than " + std::to_string(kMaxAreas) + " areas of one kind");
                return false;
            }
            list->push_back(area);
        }
    }
    // A header without metadata areas is accepted, and read reports it, but a header without data
    // areas is refused.
    if (dataAreas_.empty()) {
        problems_.push_back(place + " lists no data area");
        return false;
    }
    return true;
}

void LvmPhysicalVolume::readMetadataArea(const ByteSource& pv, const Area& area)
{
    const std::string place = "the metadata area at " + byteText(area.offset);
    // The offset is checked against the source size before the subtraction, so it cannot wrap.
    // Requiring at least 512 bytes also keeps readText's ring size (area.size - 512) from
    // wrapping.
    if (area.size < mda_header::kSize || area.offset > pv.size() || area.size > pv.size() - area.offset) {
        problems_.push_back(place + " (" + std::to_string(area.size) + " bytes) does not fit in the volume ("
                            + std::to_string(pv.size()) + " bytes)");
        return;
    }
    std::vector<uint8_t> bytes(mda_header::kSize);
    const ReadResult read = pv.read(area.offset, bytes.size(), bytes.data());
    if (!read.ok()) {
        problems_.push_back(place + " cannot be read (" + read.Text() + ")");
        return;
    }
    const ByteSpan header(bytes.data(), bytes.size());
    if (std::memcmp(header.data() + mda_header::kMagic, mda_header::kMagicValue, mda_header::kMagicSize) != 0) {
        problems_.push_back(place + " does not start with the metadata area magic");
        return;
    }
    if (LvmChecksum(header.sub(mda_header::kChecksummedFrom, mda_header::kSize - mda_header::kChecksummedFrom))
        != header.u32le(mda_header::kChecksum)) {
        problems_.push_back(place + ": its header fails its checksum");
        return;
    }
    // The header must describe the area it sits in. Otherwise its locations would be read at the
    // wrong offsets.
    if (header.u64le(mda_header::kStart) != area.offset || header.u64le(mda_header::kAreaSize) != area.size) {
        problems_.push_back(place + ": its header describes the area at " + byteText(header.u64le(mda_header::kStart))
                            + " instead");
        return;
    }
    // Locations are read until an all-zero entry, or until the next entry would run past the
    // 512-byte header. An ignored location is skipped and does not end the list.
    for (size_t at = mda_header::kLocations; header.contains(at, mda_header::kLocationSize);
         at += mda_header::kLocationSize) {
        const uint64_t offset = header.u64le(at + mda_header::kLocationOffset);
        const uint64_t size = header.u64le(at + mda_header::kLocationTextSize);
        if (offset == 0 && size == 0)
            break;
        if (header.u32le(at + mda_header::kLocationFlags) & mda_header::kLocationIgnored)
            continue;
        readText(pv, area, offset, size, header.u32le(at + mda_header::kLocationChecksum));
    }
}

// The text is kept in a ring past the area's header: a text that reaches the
// area's end goes on just past the header.
void LvmPhysicalVolume::readText(const ByteSource& pv, const Area& area, uint64_t offset, uint64_t size,
                                 uint32_t checksum)
{
    const std::string place = "the metadata text at " + byteText(area.offset) + " + " + std::to_string(offset);
    const uint64_t ring = area.size - mda_header::kSize;
    // Refuses an offset inside the header or at or past the area's end, and a size of zero or
    // larger than the ring. These bounds keep both reads below inside the area.
    if (offset < mda_header::kSize || offset >= area.size || size == 0 || size > ring) {
        problems_.push_back(place + " (" + std::to_string(size) + " bytes) does not fit in its area ("
                            + std::to_string(area.size) + " bytes)");
        return;
    }
    // textBytes_ never passes kMaxTextBytes, so this subtraction cannot wrap. The size is counted
    // even when the read or the checksum then fails.
    if (size > kMaxTextBytes - textBytes_) {
        problems_.push_back(place + " (" + std::to_string(size) + " bytes) is not read: the volume's texts would pass "
                            + std::to_string(kMaxTextBytes) + " bytes");
        return;
    }
    textBytes_ += size;
    std::string text(size_t(size), '\0');
    auto* out = reinterpret_cast<uint8_t*>(&text[0]);
    // Example: a 1 MiB area (1048576 bytes) with offset 1048000 and size 1000. Its first 576 bytes
    // are read up to the area's end, and the other 424 from area.offset + 512.
    const uint64_t first = std::min(size, area.size - offset);
    ReadResult read = pv.read(area.offset + offset, first, out);
    if (first < size)
        read.Merge(pv.read(area.offset + mda_header::kSize, size - first, out + first));
    if (!read.ok()) {
        problems_.push_back(place + " cannot be read (" + read.Text() + ")");
        return;
    }
    if (LvmChecksum(ByteSpan(out, text.size())) != checksum) {
        problems_.push_back(place + " fails its checksum");
        return;
    }
    // The offset kept is where the text's first byte lies, even for a text that wraps.
    texts_.push_back({std::move(text), area.offset + offset});
}

} // namespace orvane
