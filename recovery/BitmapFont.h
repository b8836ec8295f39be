#pragma once
// A 5 x 7 pixel font of printable ASCII, for the words a picture carries
// (the data map's key) where no toolkit draws text. Each glyph sits in a
// 6 x 8 cell (a column and a row of space); other bytes show as a box.

#include <cstdint>
#include <string>

namespace orvane {

class BitmapFont {
public:
    static constexpr int kGlyphWidth = 5;
    static constexpr int kGlyphHeight = 7;
    static constexpr int kAdvance = 6;       // glyph and a column of space
    static constexpr int kLineHeight = 8;

    // Whether pixel (x, y) of the glyph of `c` is set; x < 5, y < 7.
    static bool Pixel(char c, int x, int y);
    // The width of `text` drawn at `scale`, without the last glyph's space.
    static int TextWidth(const std::string& text, int scale);
};

} // namespace orvane
