/*
 * Loads a text list of hexadecimal digests into a set of lower-case strings and records which
 * digest kinds it holds. Load reads the whole file and passes the text to Parse, which checks
 * every line and fails on the first bad one. Matches then looks a file's digests up in the set.
 */
#include "DigestList.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orvane {

namespace {

bool IsHex(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
    return text;
}

// The shown part of a line that is not a digest: short, and no control bytes.
std::string Quoted(const std::string& field)
{
    // At most 70 bytes are shown, with control bytes and DEL as '?', and "..." when the field was
    // cut.
    std::string shown = field.substr(0, 70);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return "\"" + shown + (field.size() > 70 ? "...\"" : "\"");
}

} // namespace

bool DigestList::Load(const std::string& path, std::string& error)
{
    // Binary mode keeps a trailing '\r', which Parse strips from each line.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    return Parse(text.str(), path, error);
}

bool DigestList::Parse(const std::string& text, const std::string& name, std::string& error)
{
    // Both are reset, so a second call replaces the earlier list rather than adding to it.
    kinds_ = DigestChoice();
    digests_.clear();
    std::istringstream lines(text);
    std::string line;
    // Numbering counts blank lines too, so an error names the line's real place in the text.
    for (size_t number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string where = name + ", line " + std::to_string(number) + ": ";
        if (line.size() > kMaxLineBytes) {
            error = where + "the line is longer than " + std::to_string(kMaxLineBytes) + " bytes";
            return false;
        }
        // Only the first whitespace-separated field is read; a file name after it is ignored.
        std::istringstream fields(line);
        std::string field;
        if (!(fields >> field))
            continue;   // blank
        // sha256sum writes a backslash before the digest of a name it escapes.
        if (field.size() > 1 && field[0] == '\\')
            field.erase(0, 1);
        DigestKind kind;
        if (!IsHex(field) || !DigestChoice::KindOfLength(field.size(), kind)) {
            error = where + Quoted(field) + " is not a digest (32, 40 or 64 hexadecimal digits: MD5, SHA-1, SHA-256)";
            return false;
        }
        kinds_.add(kind);
        digests_.insert(Lower(field));
    }
    if (digests_.empty()) {
        error = name + ": holds no digest";
        return false;
    }
    return true;
}

bool DigestList::Matches(const Digests& digests) const
{
    // The lookup is exact, so a hex string matches only when written in lower case; empty strings
    // are skipped.
    for (const std::string& hex : digests.hex)
        if (!hex.empty() && digests_.count(hex) != 0)
            return true;
    return false;
}

} // namespace orvane
