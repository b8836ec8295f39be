#pragma once
// The whole data map as a picture: a title, every cell of the map in rows,
// drawn as the window draws its page (8 x 12 cells on a 10 x 14 pitch, the
// pen for the outline and the brush inside, both over a white ground), and
// the key to the colours below. The picture is drawn a pixel row at a time,
// so a map of any size costs one row of memory; its height stays within
// what PNG readers accept by widening the rows when the map is long.
//
//   MapPicture picture(map, fileSize, "backup.vbk", 128);
//   for (uint32_t y = 0; y < picture.Height(); ++y) {
//       picture.DrawRow(y, row.data());           // Width() x 3 bytes, RGB
//       png.WriteRow(row.data());
//   }

#include <cstdint>
#include <string>
#include <vector>

#include "DataMapStyle.h"

namespace orvane {

class DataMap;

class MapPicture {
public:
    static constexpr int kMargin = 8;
    static constexpr int kTextScale = 2;
    static constexpr uint32_t kMaxHeight = 1000000;   // what libpng reads by default
    static constexpr uint32_t kDefaultColumns = 128;
    static constexpr MapColour kGround{255, 255, 255, 255};
    static constexpr MapColour kInk{0, 0, 0, 255};

    // The map of a file of `fileSize` bytes: a cell for each MiB it covers,
    // the last, partial one too. `title` heads the picture; `columns` cells a
    // row (at least 1; more when the map would otherwise be taller than kMaxHeight).
    MapPicture(const DataMap& map, uint64_t fileSize, const std::string& title, uint32_t columns = kDefaultColumns);

    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    uint64_t Cells() const { return cells_; }
    uint32_t Columns() const { return columns_; }
    // The top of the map's first row and of the key.
    uint32_t GridTop() const { return gridTop_; }
    uint32_t LegendTop() const { return legendTop_; }
    // The top left corner of cell `index`.
    uint32_t CellX(uint64_t index) const { return kMargin + uint32_t(index % columns_) * 10; }
    uint64_t CellY(uint64_t index) const { return gridTop_ + index / columns_ * 14; }

    // Pixel row `y` into `rgb` (Width() x 3 bytes).
    void DrawRow(uint32_t y, uint8_t* rgb) const;

private:
    // A piece of the key: a cell of a colour, or a word.
    struct Piece {
        uint32_t x, y;
        bool swatch;
        uint8_t bits;
        std::string text;
    };

    void layOutLegend();
    void drawGridRow(uint64_t y, uint8_t* rgb) const;
    void drawPiece(const Piece& piece, uint32_t y, uint8_t* rgb) const;
    void drawCellLine(uint8_t byte, uint32_t x, uint32_t line, uint8_t* rgb) const;
    void drawText(const std::string& text, uint32_t x, uint32_t line, uint8_t* rgb) const;
    void put(uint8_t* rgb, uint32_t x, const MapColour& colour) const;

    const DataMap& map_;
    uint64_t cells_;
    uint32_t columns_;
    uint64_t rows_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t gridTop_ = 0;
    uint32_t legendTop_ = 0;
    Piece title_;
    std::vector<Piece> legend_;
};

} // namespace orvane
