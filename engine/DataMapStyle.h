#pragma once
// How the data map shows a cell: the pen (its one-pixel outline) and the
// brush (its inside) that a map byte calls for, and the key to the colours.
// The window's map, its legend and the picture `orvane-cli map` writes all
// take their colours from here.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

// A colour with its opacity, 255 opaque.
struct MapColour {
    uint8_t r = 0, g = 0, b = 0, a = 255;

    bool operator==(const MapColour& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    // This colour painted over an opaque `under`.
    MapColour Over(const MapColour& under) const;
};

struct MapCellStyle {
    MapColour pen;
    MapColour brush;
};

// One entry of the key: the bit that shows the colour, its words, and the
// pen and brush of a cell it wins.
struct MapLegendItem {
    uint8_t bits;
    const char* text;
    const char* toolTip;
    MapCellStyle style;
};

class DataMapStyle {
public:
    // In the order one colour wins over another, the empty cell first.
    static const std::vector<MapLegendItem>& Legend();
    // The entry of the key a cell whose map byte is `byte` shows: the last
    // one whose bit it holds (a bank header wins over data it also holds).
    static size_t EntryOf(uint8_t byte);
    // The pen and brush of that entry.
    static MapCellStyle StyleOf(uint8_t byte);
};

} // namespace orvane
