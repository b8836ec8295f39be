/*
 * Reads the start tags of a text one at a time. Next finds each '<', lets skipMarkup step over
 * comments, CDATA, declarations, processing instructions and end tags, then readTag takes the name
 * and readAttributes the quoted values, which Decode turns into plain text. Text between tags is
 * never examined. The only state is the position at_ and the error text: fail records a message
 * with the byte position and moves at_ to the end, and once an error is set every later Next
 * returns false.
 */
#include "XmlAttributeReader.h"

#include <cstdint>

#include "Utf8Text.h"

namespace orvane {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameChar(char c)
{
    // Any other byte, '&' included, belongs to a name, so in `a=1` the name is "a".
    return !isSpace(c) && c != '=' && c != '>' && c != '/' && c != '<' && c != '"' && c != '\'';
}

// The character `&#...;` names (body without `&#` and `;`), or false.
bool characterNumber(std::string_view body, uint32_t& c)
{
    const bool hex = !body.empty() && (body[0] == 'x' || body[0] == 'X');
    if (hex)
        body.remove_prefix(1);
    // At most 8 digits keeps the value inside uint32_t: decimal 99999999 and hex FFFFFFFF both
    // fit, so the loop cannot overflow.
    if (body.empty() || body.size() > 8)
        return false;
    uint32_t value = 0;
    for (char d : body) {
        uint32_t digit = 0;
        if (d >= '0' && d <= '9')
            digit = uint32_t(d - '0');
        else if (hex && d >= 'a' && d <= 'f')
            digit = uint32_t(d - 'a' + 10);
        else if (hex && d >= 'A' && d <= 'F')
            digit = uint32_t(d - 'A' + 10);
        else
            return false;
        value = value * (hex ? 16 : 10) + digit;
    }
    // Surrogates and numbers past Unicode are no characters.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    c = value;
    return true;
}

} // namespace

const std::string& XmlTag::Get(const std::string& key) const
{
    // Static, so the returned reference stays valid when no attribute matches.
    static const std::string none;
    // With a repeated name the first value is returned.
    for (const auto& [name, value] : attributes)
        if (name == key)
            return value;
    return none;
}

bool XmlTag::Has(const std::string& key) const
{
    for (const auto& attribute : attributes)
        if (attribute.first == key)
            return true;
    return false;
}

XmlAttributeReader::XmlAttributeReader(std::string_view text) : text_(text)
{
    // at_ stays at 0; Next checks error_ first, so nothing is read.
    if (text.size() > kMaxText)
        error_ = "the text is " + std::to_string(text.size()) + " bytes, more than the " + std::to_string(kMaxText)
            + " read";
}

std::string XmlAttributeReader::Decode(std::string_view raw)
{
    static const std::pair<std::string_view, char> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    out.reserve(raw.size());
    size_t i = 0;
    while (i < raw.size()) {
        const size_t end = raw[i] == '&' ? raw.find(';', i + 1) : std::string_view::npos;
        // Entities are short: a lone `&` far from any `;` is taken as written.
        if (end == std::string_view::npos || end - i > 12) {
            out += raw[i++];
            continue;
        }
        const std::string_view body = raw.substr(i + 1, end - i - 1);
        bool known = false;
        uint32_t c = 0;
        // "&#65;" gives body "#65", which appends 'A'.
        if (!body.empty() && body[0] == '#' && characterNumber(body.substr(1), c)) {
            AppendUtf8(out, c);
            known = true;
        }
        for (const auto& [name, value] : named)
            if (!known && body == name) {
                out += value;
                known = true;
            }
        // Only the '&' is copied and the scan resumes after it, so "&foo;" comes out whole.
        if (!known) {
            out += raw[i++];
            continue;
        }
        i = end + 1;
    }
    return out;
}

bool XmlAttributeReader::fail(const std::string& what)
{
    error_ = what + " at byte " + std::to_string(at_);
    // The position goes into the message before at_ moves to the end, so no later scan finds
    // another '<'.
    at_ = text_.size();
    return false;
}

void XmlAttributeReader::skipSpace()
{
    while (at_ < text_.size() && isSpace(text_[at_]))
        ++at_;
}

std::string_view XmlAttributeReader::readName()
{
    const size_t first = at_;
    while (at_ < text_.size() && isNameChar(text_[at_]))
        ++at_;
    return text_.substr(first, at_ - first);
}

bool XmlAttributeReader::skipMarkup()
{
    struct Markup {
        std::string_view open, close;
    };
    // Order matters: "<!--" and "<![CDATA[" come before the general "<!", so a '>' inside a
    // comment or CDATA does not end it.
    static const Markup kinds[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}, {"</", ">"}};
    for (const Markup& kind : kinds) {
        if (text_.compare(at_, kind.open.size(), kind.open) != 0)
            continue;
        // The close is searched after the whole opener, so in "<?>" the opener's own '?' does not
        // count as "?>" and the markup does not end.
        const size_t end = text_.find(kind.close, at_ + kind.open.size());
        if (end == std::string_view::npos)
            return fail("\"" + std::string(kind.open) + "\" does not end");
        at_ = end + kind.close.size();
        return true;
    }
    // False without error_ set means a start tag is next; Next tells the two false cases apart by
    // error_.
    return false;
}

bool XmlAttributeReader::readAttributes(XmlTag& tag)
{
    while (true) {
        skipSpace();
        if (at_ >= text_.size())
            return fail("tag <" + tag.name + "> does not end");
        if (text_[at_] == '>') {
            ++at_;
            return true;
        }
        if (text_[at_] == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '>') {
            at_ += 2;
            return true;
        }
        const std::string_view name = readName();
        if (name.empty())
            return fail("unexpected character in tag <" + tag.name + ">");
        skipSpace();
        if (at_ >= text_.size() || text_[at_] != '=')
            return fail("attribute " + std::string(name) + " of <" + tag.name + "> has no value");
        ++at_;
        skipSpace();
        if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\''))
            return fail("the value of " + std::string(name) + " in <" + tag.name + "> is not quoted");
        const char quote = text_[at_++];
        // The value ends at the next matching quote, so the other quote may appear inside, as in
        // "it's" between double quotes.
        const size_t end = text_.find(quote, at_);
        if (end == std::string_view::npos)
            return fail("the value of " + std::string(name) + " in <" + tag.name + "> does not end");
        // Checked before adding: the 257th attribute fails the whole walk.
        if (tag.attributes.size() >= kMaxAttributes)
            return fail("tag <" + tag.name + "> has more than " + std::to_string(kMaxAttributes) + " attributes");
        tag.attributes.emplace_back(std::string(name), Decode(text_.substr(at_, end - at_)));
        at_ = end + 1;
    }
}

bool XmlAttributeReader::readTag(XmlTag& tag)
{
    ++at_;   // '<'
    // The name must follow '<' directly: "< a>" gives an empty name and fails.
    tag.name = std::string(readName());
    // Cleared so that a reused tag keeps nothing from the previous one.
    tag.attributes.clear();
    if (tag.name.empty())
        return fail("a tag without a name");
    return readAttributes(tag);
}

bool XmlAttributeReader::Next(XmlTag& tag)
{
    if (!error_.empty())
        return false;
    while (true) {
        const size_t open = text_.find('<', at_);
        if (open == std::string_view::npos) {
            at_ = text_.size();
            return false;
        }
        at_ = open;
        if (skipMarkup())
            continue;
        if (!error_.empty())
            return false;
        return readTag(tag);
    }
}

} // namespace orvane
