#pragma once
// Reads LVM's text configuration, the form its metadata areas hold:
//   name { key = value  inner { ... } }
// where a value is an integer, a real number, a "string" (a backslash
// escapes the character after it) or a [list, of, values]; # starts a
// comment that runs to the end of the line.
// Bounded: sections nest at most kMaxDepth deep, a list holds no lists, and
// the whole text yields at most kMaxEntries settings, sections and list items,
// so a damaged or hostile text costs time and memory in proportion to its
// size at most.

#include <cstddef>
#include <string>
#include <string_view>

#include "LvmConfigSection.h"

namespace orvane {

class LvmConfigParser {
public:
    static constexpr size_t kMaxDepth = 16;
    static constexpr size_t kMaxEntries = 1u << 20;

    // Parses `text` (up to its end or its first NUL) into `top`: true, or
    // false with `problem` naming the line and what was expected there.
    static bool Parse(std::string_view text, LvmConfigSection& top, std::string& problem);

private:
    explicit LvmConfigParser(std::string_view text) : text_(text) {}

    bool parseBody(LvmConfigSection& section, size_t depth, bool top);
    bool parseValue(LvmConfigValue& value, bool insideList);
    bool parseString(std::string& out);
    bool parseNumber(LvmConfigValue& value);
    bool parseName(std::string& out);
    void skipBlanks();
    bool atEnd() const { return at_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[at_]; }
    bool count();
    bool fail(const std::string& what);

    std::string_view text_;
    size_t at_ = 0;
    size_t line_ = 1;
    size_t entries_ = 0;
    std::string problem_;
};

} // namespace orvane
