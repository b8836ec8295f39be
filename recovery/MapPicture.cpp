/*
 * Lays the picture out once in the constructor, then paints it one pixel row at a time. The
 * constructor gives one cell to each MiB and widens the rows until the map fits under kMaxHeight.
 * It then places the title, the grid and the key, and layOutLegend sets the height last. DrawRow
 * clears the row to the ground colour and asks each piece whether the row crosses it. It keeps no
 * state between calls, so any row can be drawn at any time.
 */
#include "MapPicture.h"

#include <algorithm>
#include <cstring>

#include "BitmapFont.h"
#include "DataMap.h"
#include "DataMapPage.h"

namespace orvane {

namespace {

constexpr uint32_t kPitchX = DataMapPage::kPitchX;
constexpr uint32_t kPitchY = DataMapPage::kPitchY;
constexpr uint32_t kCellWidth = DataMapPage::kCellWidth;
constexpr uint32_t kCellHeight = DataMapPage::kCellHeight;
constexpr uint32_t kTextHeight = BitmapFont::kGlyphHeight * MapPicture::kTextScale;
constexpr uint32_t kGap = 8;              // between the title, the map and the key
constexpr uint32_t kKeyLine = 20;         // one line of the key
constexpr uint32_t kSwatchToText = 6;
constexpr uint32_t kKeySpacing = 18;      // between two entries of the key

uint32_t textWidth(const std::string& text)
{
    return uint32_t(BitmapFont::TextWidth(text, MapPicture::kTextScale));
}

uint32_t entryWidth(const MapLegendItem& item)
{
    return kCellWidth + kSwatchToText + textWidth(item.text);
}

} // namespace

MapPicture::MapPicture(const DataMap& map, uint64_t fileSize, const std::string& title, uint32_t columns)
    : map_(map), cells_(fileSize / (1u << 20) + (fileSize % (1u << 20) != 0 ? 1 : 0)),
      columns_(std::max<uint32_t>(columns, 1))
{
    // Room for the title, the key (at most one line an entry) and the margins.
    const uint64_t overhead = 2 * kMargin + kTextHeight + 2 * kGap + DataMapStyle::Legend().size() * kKeyLine;
    // Rows that fit under kMaxHeight once the margins, the title and a key of one line per entry
    // are taken off.
    const uint64_t maxRows = (kMaxHeight - overhead) / kPitchY;
    // Widens the rows when the map would be taller: say maxRows is 70000 and there are 10,000,000
    // cells; columns becomes ceil(10000000 / 70000) = 143.
    columns_ = uint32_t(std::max<uint64_t>(columns_, (cells_ + maxRows - 1) / maxRows));
    rows_ = (cells_ + columns_ - 1) / columns_;

    title_ = Piece{kMargin, kMargin, false, 0, title};
    gridTop_ = kMargin + kTextHeight + kGap;
    // The key starts kGap below the last row's cells, not below its pitch. Two rows on a 14 pitch
    // with 12-high cells end 26 pixels below gridTop_, so the key starts at gridTop_ + 34. An
    // empty map puts the key at gridTop_.
    legendTop_ = rows_ > 0 ? uint32_t(gridTop_ + rows_ * kPitchY - (kPitchY - kCellHeight) + kGap) : gridTop_;

    uint32_t widest = textWidth(title);
    for (const MapLegendItem& item : DataMapStyle::Legend())
        widest = std::max(widest, entryWidth(item));
    // 128 columns on a 10 pitch with 8-wide cells span 1278 pixels. A longer title or key entry
    // widens the picture, so every key entry fits on a line.
    width_ = std::max<uint32_t>(columns_ * kPitchX - (kPitchX - kCellWidth), widest) + 2 * kMargin;
    // Needs width_ to wrap the key and sets height_ from the key's last line, so it must run last.
    layOutLegend();
}

// The key's entries side by side, on as many lines as the width needs.
void MapPicture::layOutLegend()
{
    uint32_t x = kMargin;
    uint32_t y = legendTop_;
    for (const MapLegendItem& item : DataMapStyle::Legend()) {
        // An entry never wraps at the start of a line, so every line holds at least one entry.
        if (x > kMargin && x + entryWidth(item) > width_ - kMargin) {
            x = kMargin;
            y += kKeyLine;
        }
        // The swatch sits level with the middle of the word.
        legend_.push_back(Piece{x, y + (kTextHeight - kCellHeight) / 2, true, item.bits, {}});
        legend_.push_back(Piece{x + kCellWidth + kSwatchToText, y, false, 0, item.text});
        x += entryWidth(item) + kKeySpacing;
    }
    height_ = y + kTextHeight + kMargin;
}

void MapPicture::put(uint8_t* rgb, uint32_t x, const MapColour& colour) const
{
    if (x >= width_)
        return;
    // The colour is laid over kGround before its three bytes are written. An x past the width is
    // dropped, which clips anything at the right edge.
    const MapColour shown = colour.Over(kGround);
    rgb[3 * x] = shown.r;
    rgb[3 * x + 1] = shown.g;
    rgb[3 * x + 2] = shown.b;
}

void MapPicture::DrawRow(uint32_t y, uint8_t* rgb) const
{
    for (uint32_t x = 0; x < width_; ++x)
        put(rgb, x, kGround);
    if (y >= height_)
        return;
    drawPiece(title_, y, rgb);
    if (y >= gridTop_ && y < legendTop_)
        drawGridRow(y - gridTop_, rgb);
    for (const Piece& piece : legend_)
        drawPiece(piece, y, rgb);
}

void MapPicture::drawGridRow(uint64_t y, uint8_t* rgb) const
{
    const uint64_t row = y / kPitchY;
    const uint32_t line = uint32_t(y % kPitchY);
    // Rows past the last one, and the pitch lines below each cell, keep the ground colour.
    if (row >= rows_ || line >= kCellHeight)
        return;
    const uint64_t first = row * columns_;
    // The last row stops at cells_, so a partial row leaves its right side blank.
    const uint64_t last = std::min<uint64_t>(cells_, first + columns_);
    for (uint64_t index = first; index < last; ++index)
        drawCellLine(map_.At(index), CellX(index), line, rgb);
}

void MapPicture::drawPiece(const Piece& piece, uint32_t y, uint8_t* rgb) const
{
    if (piece.swatch) {
        if (y >= piece.y && y < piece.y + kCellHeight)
            drawCellLine(piece.bits, piece.x, y - piece.y, rgb);
    } else if (y >= piece.y && y < piece.y + kTextHeight) {
        drawText(piece.text, piece.x, y - piece.y, rgb);
    }
}

// One pixel line of a cell: the pen on its outline, the brush inside.
void MapPicture::drawCellLine(uint8_t byte, uint32_t x, uint32_t line, uint8_t* rgb) const
{
    const MapCellStyle style = DataMapStyle::StyleOf(byte);
    // The top and bottom lines, and the first and last pixels of every other line, form the
    // outline.
    const bool edge = line == 0 || line == kCellHeight - 1;
    for (uint32_t dx = 0; dx < kCellWidth; ++dx)
        put(rgb, x + dx, edge || dx == 0 || dx == kCellWidth - 1 ? style.pen : style.brush);
}

void MapPicture::drawText(const std::string& text, uint32_t x, uint32_t line, uint8_t* rgb) const
{
    const int glyphRow = int(line) / kTextScale;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t left = x + uint32_t(i) * BitmapFont::kAdvance * kTextScale;
        for (int gx = 0; gx < BitmapFont::kGlyphWidth; ++gx) {
            if (!BitmapFont::Pixel(text[i], gx, glyphRow))
                continue;
            for (int s = 0; s < kTextScale; ++s)
                put(rgb, left + uint32_t(gx * kTextScale + s), kInk);
        }
    }
}

} // namespace orvane
