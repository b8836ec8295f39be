/*
 * Prints the table in two passes. The first pass finds each column's width from its title and
 * every row's cell. The second prints the title row and then each added row through one formatter.
 * Cells are joined by two spaces. Right-aligned cells are padded on the left. Left-aligned cells
 * are padded on the right, except in the last column, so that lines carry no trailing spaces.
 */
#include "TextTable.h"

#include <algorithm>

namespace orvane::cli {

void TextTable::Print(std::ostream& out) const
{
    std::vector<size_t> widths;
    for (const Column& c : columns_)
        widths.push_back(c.title.size());
    for (const auto& row : rows_)
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());

    auto printRow = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (size_t i = 0; i < columns_.size(); ++i) {
            // A row shorter than the column list prints empty cells for the missing columns.
            const std::string& cell = i < cells.size() ? cells[i] : std::string();
            // The width already covers this cell, so the subtraction cannot underflow. With width
            // 6 and cell "42", pad is 4 spaces.
            const std::string pad(widths[i] - cell.size(), ' ');
            if (i > 0)
                line += "  ";
            const bool last = i + 1 == columns_.size();
            line += columns_[i].align == Right ? pad + cell : (last ? cell : cell + pad);
        }
        out << line << '\n';
    };
    std::vector<std::string> titles;
    for (const Column& c : columns_)
        titles.push_back(c.title);
    // Titles go through the same formatter, so each heading follows its column's alignment.
    printRow(titles);
    for (const auto& row : rows_)
        printRow(row);
}

} // namespace orvane::cli
