#pragma once
// A name pattern as a file browser's search takes it: `*` stands for any run
// of characters (none too), `?` for exactly one, anything else for itself;
// letters match whatever their case (ASCII, Latin-1, Greek and Cyrillic).
// Names are UTF-8; a byte that is not part of a valid sequence counts as one
// character of its own. Matching takes time proportional to the name times
// the pattern at worst, never more, whatever the stars.

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

class NamePattern {
public:
    explicit NamePattern(const std::string& pattern);

    bool Matches(const std::string& name) const;
    const std::string& Text() const { return text_; }

private:
    static constexpr uint32_t kAnyRun = 0xFFFFFFFFu;    // '*'
    static constexpr uint32_t kAnyOne = 0xFFFFFFFEu;    // '?'

    std::string text_;
    std::vector<uint32_t> units_;   // folded characters and the two wildcards
};

} // namespace orvane
