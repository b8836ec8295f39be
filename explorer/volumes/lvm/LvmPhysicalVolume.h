#pragma once
// One LVM2 physical volume as its own first sectors describe it: the label
// (in one of sectors 0-3, proven by its id, type and checksum), the header it
// points to (the volume's uuid, its size, its data and metadata areas) and,
// from each metadata area whose header passes its checksum and magic, the
// volume group's text at each location the header lists, kept only when the
// text passes its checksum. Which copy is the newest is for the caller, who
// parses them.

#include <cstdint>
#include <string>
#include <vector>

#include "ByteSource.h"

namespace orvane {

class LvmPhysicalVolume {
public:
    struct Area {
        uint64_t offset = 0;   // bytes from the volume's start
        uint64_t size = 0;     // bytes; 0 for a data area: to the volume's end
    };
    struct MetadataText {
        std::string text;
        uint64_t offset = 0;   // where it starts, bytes from the volume's start
    };

    static constexpr size_t kMaxAreas = 8;              // of each kind
    // Text kept from all the volume's copies together: many times what any
    // volume group's text needs (LVM's default metadata area is 1 MiB).
    static constexpr uint64_t kMaxTextBytes = 16u << 20;

    // True when one of the first four sectors of `pv` holds an LVM2 label's id
    // and type (its checksum is not looked at: a damaged label still names itself).
    static bool Probe(const ByteSource& pv);

    // Reads the volume from `pv`: false when no usable label and header are
    // there, with problems() saying why. A metadata area or text that cannot
    // be used is a problem too, but the volume is still read.
    bool read(const ByteSource& pv);

    const std::string& uuid() const { return uuid_; }
    uint64_t labelSector() const { return labelSector_; }
    uint64_t deviceSize() const { return deviceSize_; }
    const std::vector<Area>& dataAreas() const { return dataAreas_; }
    const std::vector<Area>& metadataAreas() const { return metadataAreas_; }
    const std::vector<MetadataText>& texts() const { return texts_; }
    // Frees the texts once they have been parsed.
    void releaseTexts() { texts_ = {}; }
    const std::vector<std::string>& problems() const { return problems_; }

private:
    bool readLabel(const ByteSource& pv, std::vector<uint8_t>& sector);
    bool decodeHeader(const std::vector<uint8_t>& sector, uint32_t contentOffset);
    void readMetadataArea(const ByteSource& pv, const Area& area);
    void readText(const ByteSource& pv, const Area& area, uint64_t offset, uint64_t size, uint32_t checksum);

    std::string uuid_;
    uint64_t labelSector_ = 0;
    uint64_t deviceSize_ = 0;
    std::vector<Area> dataAreas_;
    std::vector<Area> metadataAreas_;
    std::vector<MetadataText> texts_;
    uint64_t textBytes_ = 0;
    std::vector<std::string> problems_;
};

} // namespace orvane
