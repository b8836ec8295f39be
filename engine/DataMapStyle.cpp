#include "DataMapStyle.h"

#include "DataMap.h"

namespace orvane {

MapColour MapColour::Over(const MapColour& under) const
{
    auto mix = [this](uint8_t top, uint8_t bottom) {
        return uint8_t((unsigned(top) * a + unsigned(bottom) * (255u - a) + 127u) / 255u);
    };
    return MapColour{mix(r, under.r), mix(g, under.g), mix(b, under.b), 255};
}

const std::vector<MapLegendItem>& DataMapStyle::Legend()
{
    static const std::vector<MapLegendItem> items = {
        {0, "Not read", "Nothing of this MiB has been read", {{210, 210, 210, 255}, {220, 220, 220, 255}}},
        {DataMap::kScanned, "Scanned", "The file scan read this MiB", {{210, 210, 210, 255}, {200, 200, 200, 255}}},
        {DataMap::kDataRead, "Data block",
         "A data block lies here: read, listed by the blockstore, or found by the file scan",
         {{0, 200, 0, 100}, {0, 200, 0, 100}}},
        {DataMap::kBlockstorePage, "Blockstore metadata", "A blockstore page was read from this MiB",
         {{0, 50, 200, 100}, {0, 50, 200, 100}}},
        {DataMap::kBankHeader, "Bank header", "The file scan found a metadata bank here",
         {{100, 0, 100, 200}, {100, 0, 100, 200}}},
    };
    return items;
}

size_t DataMapStyle::EntryOf(uint8_t byte)
{
    const std::vector<MapLegendItem>& items = Legend();
    for (size_t i = items.size(); i-- > 1;)
        if (byte & items[i].bits)
            return i;
    return 0;
}

MapCellStyle DataMapStyle::StyleOf(uint8_t byte)
{
    return Legend()[EntryOf(byte)].style;
}

} // namespace orvane
