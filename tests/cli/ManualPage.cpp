/*
 * Reads a man page into plain text filed under each .SH and .SS heading, so tests can look up a
 * part by its heading and check that an option is named there. Read strips each line with
 * PlainLine and appends it to the current section and, once a .SS has been seen in it, to the
 * current subsection. Names then finds an option only where it stands as a whole word.
 */
#include "ManualPage.h"

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

namespace orvane::testing {

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains its own pattern
    // is not scanned again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::string ManualPage::PlainLine(const std::string& line)
{
    std::string text = line;
    // A line starting with .\" is a troff comment and yields an empty string.
    if (text.rfind(".\\\"", 0) == 0)
        return {};
    // A macro line keeps its arguments: ".BI \-o " FILE"" reads "-o FILE".
    if (!text.empty() && text[0] == '.') {
        const size_t space = text.find(' ');
        // A macro with no arguments becomes empty. Quotes are removed only on macro lines.
        text = space == std::string::npos ? std::string() : text.substr(space + 1);
        replaceAll(text, "\"", "");
    }
    static const std::regex font(R"(\\f[BIRP])");
    text = std::regex_replace(text, font, "");
    replaceAll(text, "\\-", "-");
    replaceAll(text, "\\&", "");
    replaceAll(text, "\\(mu", "x");
    // \e is undone last; otherwise the backslash it yields in "\e-" would combine with the next
    // character and be read as "\-".
    replaceAll(text, "\\e", "\\");
    return text;
}

ManualPage ManualPage::Read(const std::string& path)
{
    ManualPage page;
    std::ifstream in(path);
    std::string line, section, subsection;
    while (std::getline(in, line)) {
        const bool sectionHeading = line.rfind(".SH ", 0) == 0;
        const bool subsectionHeading = line.rfind(".SS ", 0) == 0;
        if (sectionHeading || subsectionHeading) {
            const std::string heading = PlainLine(line);
            if (sectionHeading) {
                section = heading;
                // A new .SH ends the current subsection, so text that follows is no longer filed
                // under the previous .SS.
                subsection.clear();
                // operator[] creates the entry even if no text follows, so an empty heading still
                // counts for hasSubsection and empty().
                page.sections_[section];
            } else {
                subsection = heading;
                page.subsections_[subsection];
            }
            continue;
        }
        // Text before the first .SH belongs to no section and is dropped; comment lines add a bare
        // newline.
        const std::string text = PlainLine(line) + "\n";
        if (!section.empty())
            page.sections_[section] += text;
        if (!subsection.empty())
            page.subsections_[subsection] += text;
    }
    return page;
}

std::string ManualPage::section(const std::string& heading) const
{
    const auto found = sections_.find(heading);
    return found == sections_.end() ? std::string() : found->second;
}

std::string ManualPage::subsection(const std::string& heading) const
{
    const auto found = subsections_.find(heading);
    return found == subsections_.end() ? std::string() : found->second;
}

bool ManualPage::Names(const std::string& text, const std::string& option)
{
    const auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; };
    // The search steps one character at a time, so a rejected match such as the "--verify" inside
    // "--no-verify" does not hide a later, standalone "--verify".
    for (size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
        const size_t end = at + option.size();
        // Letters, digits, '-' and '_' join a word. In "--no-verify", the match of "--verify" is
        // preceded by '-', so it is rejected.
        if ((at == 0 || !wordChar(text[at - 1])) && (end == text.size() || !wordChar(text[end])))
            return true;
    }
    return false;
}

} // namespace orvane::testing
