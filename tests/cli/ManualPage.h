#pragma once
// A man(7) page as a reader sees it: its sections (.SH) and subsections (.SS)
// as plain text, with the font changes, quotes and escapes of troff taken out.

#include <map>
#include <string>

namespace orvane::testing {

class ManualPage {
public:
    // An empty page when the file cannot be read.
    static ManualPage Read(const std::string& path);

    bool empty() const { return sections_.empty(); }
    // The text of a section or subsection by its heading, "" when there is none.
    std::string section(const std::string& heading) const;
    std::string subsection(const std::string& heading) const;
    bool hasSubsection(const std::string& heading) const { return subsections_.count(heading) != 0; }

    // True when `text` names `option` as a word of its own ("--verify" is not
    // in "--no-verify", "-o" is not in "-other").
    static bool Names(const std::string& text, const std::string& option);
    // One line of troff as plain text: macro names, font escapes, quotes gone.
    static std::string PlainLine(const std::string& line);

private:
    std::map<std::string, std::string> sections_;
    std::map<std::string, std::string> subsections_;
};

} // namespace orvane::testing
