#include "DataMapPage.h"

#include <algorithm>

namespace orvane {

int DataMapPage::ColumnsFor(int width)
{
    return width > kCellWidth ? (width - kCellWidth + kPitchX - 1) / kPitchX : 0;
}

int DataMapPage::CellsFor(int width, int height)
{
    const int rows = height > kBottomMargin ? (height - kBottomMargin + kPitchY - 1) / kPitchY : 0;
    return ColumnsFor(width) * rows;
}

// At scale s every pitch and cell is s times larger; only whole rows count,
// so that enlarged cells never reach under the status bar.
int DataMapPage::ScaleToFill(uint64_t length, int width, int height)
{
    if (length == 0)
        return 1;
    for (int scale = kMaxScale; scale > 1; --scale) {
        const int rowsHeight = height - kBottomMargin;
        const int columns = ColumnsFor(width / scale);
        const int rows = rowsHeight > 0 ? rowsHeight / (kPitchY * scale) : 0;
        if (uint64_t(columns) * uint64_t(rows) >= length)
            return scale;
    }
    return 1;
}

void DataMapPage::Place(uint64_t length, uint64_t current, int cells)
{
    if (length == 0 || cells <= 0) {
        page_ = first_ = 0;
        displayed_ = 0;
        return;
    }
    // The engine may stand on the spare cell just past the end; show the last page then.
    const uint64_t shown = std::min(current, length - 1);
    page_ = shown / uint64_t(cells);
    first_ = page_ * uint64_t(cells);
    displayed_ = int(std::min<uint64_t>(uint64_t(cells), length - first_));
}

} // namespace orvane
