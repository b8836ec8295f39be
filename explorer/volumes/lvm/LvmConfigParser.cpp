/*
 * A recursive-descent parser over one string_view cursor, at_, with line_ counting newlines for
 * messages. Parse cuts the text at its first NUL and hands the top section to parseBody. parseBody
 * loops over names: a '{' recurses into parseBody with a depth one greater, and a '=' goes to
 * parseValue, which handles strings, numbers and one level of list. Every failure goes through
 * fail, which stores the message with the current line and returns false. Each caller then returns
 * false at once, so the first problem found is the one reported.
 */
#include "LvmConfigParser.h"

#include <cctype>
#include <cstdint>

namespace orvane {

namespace {

// The cast to unsigned char keeps isalnum from seeing a negative value for bytes above 127.
bool isNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '+' || c == '-';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool LvmConfigParser::Parse(std::string_view text, LvmConfigSection& top, std::string& problem)
{
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    // top is cleared first, so nothing from an earlier call remains; on failure it keeps what was
    // parsed before the problem.
    top = LvmConfigSection();
    LvmConfigParser parser(text);
    if (parser.parseBody(top, 0, true))
        return true;
    problem = parser.problem_;
    return false;
}

bool LvmConfigParser::fail(const std::string& what)
{
    problem_ = "line " + std::to_string(line_) + ": " + what;
    return false;
}

// Counts one setting, section or list item. The entry after the 1,048,576th (2^20) fails.
bool LvmConfigParser::count()
{
    if (++entries_ <= kMaxEntries)
        return true;
    return fail("more than " + std::to_string(kMaxEntries) + " settings and values");
}

void LvmConfigParser::skipBlanks()
{
    while (!atEnd()) {
        const char c = text_[at_];
        if (c == '\n') {
            ++line_;
            ++at_;
        } else if (c == '#') {
            while (!atEnd() && text_[at_] != '\n')
                ++at_;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++at_;
        } else {
            return;
        }
    }
}

bool LvmConfigParser::parseName(std::string& out)
{
    const size_t first = at_;
    while (!atEnd() && isNameCharacter(text_[at_]))
        ++at_;
    if (at_ == first)
        return fail(std::string("a name was expected, not '") + peek() + "'");
    out.assign(text_.substr(first, at_ - first));
    return true;
}

bool LvmConfigParser::parseBody(LvmConfigSection& section, size_t depth, bool top)
{
    for (;;) {
        skipBlanks();
        if (atEnd()) {
            if (top)
                return true;
            return fail("the text ends inside section " + section.name);
        }
        if (peek() == '}') {
            if (top)
                return fail("'}' without a section to close");
            ++at_;
            return true;
        }
        std::string name;
        // Section names count as entries too, so a text made only of empty sections is bounded as
        // well.
        if (!parseName(name) || !count())
            return false;
        skipBlanks();
        if (peek() == '{') {
            // The top section is depth 0. With kMaxDepth 16 a section may sit at depth 15, and one
            // more level fails.
            if (depth + 1 >= kMaxDepth)
                return fail("sections nest deeper than " + std::to_string(kMaxDepth));
            ++at_;
            section.sections.emplace_back();
            section.sections.back().name = name;
            if (!parseBody(section.sections.back(), depth + 1, false))
                return false;
            // Nothing needs to separate a closed section from what follows it.
            continue;
        }
        if (peek() != '=')
            return fail("'=' or '{' was expected after " + name);
        ++at_;
        skipBlanks();
        LvmConfigValue value;
        if (!parseValue(value, false))
            return false;
        // A repeated key keeps its first value. The later one is still parsed and counted, then
        // dropped.
        if (!section.find(name))
            section.settings.emplace_back(std::move(name), std::move(value));
    }
}

bool LvmConfigParser::parseValue(LvmConfigValue& value, bool insideList)
{
    const char c = peek();
    if (c == '"') {
        value.kind = LvmConfigValue::Kind::Text;
        return parseString(value.text);
    }
    if (c == '[') {
        if (insideList)
            return fail("a list inside a list");
        ++at_;
        value.kind = LvmConfigValue::Kind::List;
        for (;;) {
            skipBlanks();
            if (peek() == ']') {
                ++at_;
                return true;
            }
            // Items need a ',' between them but not before the first. A trailing ',' before ']'
            // fails, because a value is then expected.
            if (!value.items.empty()) {
                if (peek() != ',')
                    return fail("',' or ']' was expected in a list");
                ++at_;
                skipBlanks();
            }
            LvmConfigValue item;
            // Each item is counted before it is parsed. insideList rejects a list within a list,
            // so values nest at most two deep.
            if (!count() || !parseValue(item, true))
                return false;
            value.items.push_back(std::move(item));
        }
    }
    if (c == '-' || isDigit(c))
        return parseNumber(value);
    if (atEnd())
        return fail("the text ends where a value was expected");
    return fail(std::string("a value was expected, not '") + c + "'");
}

bool LvmConfigParser::parseString(std::string& out)
{
    ++at_;   // the opening quote
    for (;;) {
        if (atEnd())
            return fail("the text ends inside a string");
        char c = text_[at_++];
        if (c == '"')
            return true;
        // A newline inside a string stays in the text and is counted for later messages.
        if (c == '\n')
            ++line_;
        // A backslash keeps the next character as it is, with no translation. For example, a
        // backslash before a quote yields the quote itself and does not end the string.
        if (c == '\\') {
            if (atEnd())
                return fail("the text ends inside a string");
            c = text_[at_++];
        }
        out.push_back(c);
    }
}

bool LvmConfigParser::parseNumber(LvmConfigValue& value)
{
    const size_t first = at_;
    const bool negative = peek() == '-';
    if (negative)
        ++at_;
    if (!isDigit(peek()))
        return fail("a digit was expected after '-'");
    uint64_t magnitude = 0;
    bool overflow = false;
    while (isDigit(peek())) {
        const uint64_t digit = uint64_t(text_[at_++] - '0');
        // Checks that magnitude × 10 + digit stays within INT64_MAX before computing it. Digits
        // are still consumed after an overflow, so the message shows the whole number.
        if (magnitude > (uint64_t(INT64_MAX) - digit) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    // A fraction makes the value Real, kept as text, so an integer part that overflowed is no
    // failure there. "1." with no digits after the point is accepted.
    if (peek() == '.') {
        ++at_;
        while (isDigit(peek()))
            ++at_;
        value.kind = LvmConfigValue::Kind::Real;
        value.text.assign(text_.substr(first, at_ - first));
        return true;
    }
    if (overflow)
        return fail("the integer " + std::string(text_.substr(first, at_ - first)) + " does not fit in 64 bits");
    value.kind = LvmConfigValue::Kind::Integer;
    // magnitude never exceeds INT64_MAX, so negating it cannot overflow.
    value.integer = negative ? -int64_t(magnitude) : int64_t(magnitude);
    return true;
}

} // namespace orvane
