#include "NamePattern.h"

namespace orvane {

namespace {

// Invalid bytes become 0x110000 + byte: never equal to a character.
constexpr uint32_t kInvalid = 0x110000;

// The code points of `text`, each byte of a broken sequence one of its own.
std::vector<uint32_t> decode(const std::string& text)
{
    std::vector<uint32_t> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char lead = s[i];
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length > 0 && i + size_t(length) <= n;
        for (int k = 1; valid && k < length; ++k) {
            valid = (s[i + size_t(k)] & 0xC0) == 0x80;
            code = (code << 6) | (s[i + size_t(k)] & 0x3F);
        }
        if (!valid) {
            out.push_back(kInvalid + lead);
            ++i;
            continue;
        }
        out.push_back(code);
        i += size_t(length);
    }
    return out;
}

// Capital letters of the scripts a name is most often written in, to their small forms.
uint32_t fold(uint32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)           // Latin-1: À..Þ but ×
        return c + 32;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)         // Greek: Α..Ϋ
        return c + 32;
    if (c >= 0x410 && c <= 0x42F)                       // Cyrillic: А..Я
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)                       // Cyrillic: Ѐ..Џ
        return c + 80;
    return c;
}

} // namespace

NamePattern::NamePattern(const std::string& pattern) : text_(pattern)
{
    for (uint32_t c : decode(pattern)) {
        if (c == '*') {
            if (units_.empty() || units_.back() != kAnyRun)   // "**" is "*"
                units_.push_back(kAnyRun);
        } else {
            units_.push_back(c == '?' ? kAnyOne : fold(c));
        }
    }
}

// The usual two-pointer match: on a mismatch after a star, the star takes
// one more character and the rest is tried again from there.
bool NamePattern::Matches(const std::string& name) const
{
    const std::vector<uint32_t> chars = decode(name);
    size_t p = 0, n = 0;
    size_t starP = SIZE_MAX, starN = 0;
    while (n < chars.size()) {
        if (p < units_.size() && units_[p] == kAnyRun) {
            starP = p++;
            starN = n;
        } else if (p < units_.size() && (units_[p] == kAnyOne || units_[p] == fold(chars[n]))) {
            ++p;
            ++n;
        } else if (starP != SIZE_MAX) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < units_.size() && units_[p] == kAnyRun)
        ++p;
    return p == units_.size();
}

} // namespace orvane
