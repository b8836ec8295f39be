#pragma once
// Columns of text aligned for a terminal: numbers to the right, text to the left.

#include <ostream>
#include <string>
#include <vector>

namespace orvane::cli {

class TextTable {
public:
    enum Align { Left, Right };
    struct Column {
        std::string title;
        Align align = Right;
    };

    explicit TextTable(std::vector<Column> columns) : columns_(std::move(columns)) {}
    void AddRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
    void Print(std::ostream& out) const;

private:
    std::vector<Column> columns_;
    std::vector<std::vector<std::string>> rows_;
};

} // namespace orvane::cli
