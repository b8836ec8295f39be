/*
 * Blends map colours and picks a cell's style from the legend: EntryOf searches the legend from
 * its last entry down, so a later entry wins over an earlier one.
 */
#include "DataMapStyle.h"

#include "DataMap.h"

namespace orvane {

MapColour MapColour::Over(const MapColour& under) const
{
    auto mix = [this](uint8_t top, uint8_t bottom) {
        // Alpha blend rounded to nearest: a top of 255 with a = 128 over 0 gives (255*128 + 127) /
        // 255 = 128.
        return uint8_t((unsigned(top) * a + unsigned(bottom) * (255u - a) + 127u) / 255u);
    };
    return MapColour{mix(r, under.r), mix(g, under.g), mix(b, under.b), 255};
}

const std::vector<MapLegendItem>& DataMapStyle::Legend()
{
    // Chosen to stay apart under red-green and blue-yellow colour blindness
    // (simulated in the tests): the greys differ in lightness, the colours
    // in lightness and hue.
    static const std::vector<MapLegendItem> items = {
        {0, "Not read", "Nothing of this MiB has been read", {{200, 200, 200, 255}, {232, 232, 232, 255}}},
        {DataMap::kScanned, "Scanned", "The file scan read this MiB", {{70, 70, 70, 255}, {100, 100, 100, 255}}},
        {DataMap::kDataRead, "Data block",
         "A data block lies here: read, listed by the blockstore, or found by the file scan",
         {{0, 150, 90, 255}, {0, 200, 120, 255}}},
        {DataMap::kBlockstorePage, "Blockstore metadata", "A blockstore page was read from this MiB",
         {{20, 20, 120, 255}, {40, 40, 160, 255}}},
        {DataMap::kBankHeader, "Bank header", "The file scan found a metadata bank here",
         {{170, 75, 0, 255}, {213, 94, 0, 255}}},
    };
    return items;
}

size_t DataMapStyle::EntryOf(uint8_t byte)
{
    const std::vector<MapLegendItem>& items = Legend();
    // Entry 0 has no bits and is never tested. A byte of 0x48 (data read and bank header) matches
    // entry 4, the bank header, first.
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
