#pragma once
// The page of the data map a window shows: how many cells fit its size, and
// which cells of the map the page holds for the index the engine stands on.
// A cell is 8 x 12 pixels on a pitch of 10 x 14; rows stop short of the
// window's status bar. The page moves as the engine works through the file.

#include <algorithm>
#include <cstdint>

namespace orvane {

class DataMapPage {
public:
    static constexpr int kCellWidth = 8;
    static constexpr int kCellHeight = 12;
    static constexpr int kPitchX = 10;
    static constexpr int kPitchY = 14;
    static constexpr int kBottomMargin = 32;   // the rows stop above the status bar

    // The cells a page of a width x height area holds: exactly those drawn,
    // so that paging never skips rows that lie under the status bar.
    static int CellsFor(int width, int height);
    // Cell i of a page `width` pixels wide: its top left corner.
    static int CellX(int i, int width) { return (i % ColumnsFor(width)) * kPitchX; }
    static int CellY(int i, int width) { return (i / ColumnsFor(width)) * kPitchY; }
    static int ColumnsFor(int width);

    // A map that fits a page with room to spare is drawn larger: the largest
    // scale (1 to kMaxScale) at which its `length` cells still fit in whole
    // rows, so a small file fills the view.
    static constexpr int kMaxScale = 8;
    static int ScaleToFill(uint64_t length, int width, int height);
    // Cell i at `scale`: its top left corner, its width and height.
    static int ScaledColumns(int width, int scale) { return ColumnsFor(width / scale); }
    static int ScaledX(int i, int width, int scale) { return (i % std::max(ScaledColumns(width, scale), 1)) * kPitchX * scale; }
    static int ScaledY(int i, int width, int scale) { return (i / std::max(ScaledColumns(width, scale), 1)) * kPitchY * scale; }

    // The page of `cells` cells that shows `current` in a map of `length` cells.
    void Place(uint64_t length, uint64_t current, int cells);
    uint64_t page() const { return page_; }
    uint64_t first() const { return first_; }
    // The map's cells on the page: a whole page, the last page's rest, or none.
    int displayed() const { return displayed_; }

private:
    uint64_t page_ = 0;
    uint64_t first_ = 0;
    int displayed_ = 0;
};

} // namespace orvane
