#include "NameSanitiser.h"

#include <cstdio>

namespace orvane {

namespace {

// The longest prefix of `text` of at most `bytes` bytes that does not cut a
// UTF-8 sequence.
std::string cutAtCharacter(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

void addReason(std::string& reason, const char* text)
{
    reason += reason.empty() ? text : std::string(", ") + text;
}

} // namespace

std::string NameSanitiser::CleanOnItsOwn(const std::string& stored, std::string& reason)
{
    if (stored.empty() || stored == "." || stored == "..") {
        addReason(reason, stored.empty() ? "empty name" : "a name that means a folder itself");
        return "_";
    }
    std::string name = stored;
    bool slash = false, nul = false;
    for (char& c : name) {
        if (c == '/' || c == '\0') {
            (c == '/' ? slash : nul) = true;
            c = '_';
        }
    }
    if (slash)
        addReason(reason, "holds a slash");
    if (nul)
        addReason(reason, "holds a NUL byte");
    if (name.size() > kMaxNameBytes) {
        addReason(reason, "longer than 255 bytes");
        name = cutAtCharacter(name, kMaxNameBytes);
    }
    return name;
}

std::string NameSanitiser::WithSuffix(const std::string& name, unsigned number)
{
    const std::string suffix = " (" + std::to_string(number) + ")";
    // The suffix goes before an extension; a leading dot starts no extension.
    const size_t dot = name.rfind('.');
    size_t stemEnd = dot != std::string::npos && dot > 0 ? dot : name.size();
    if (name.size() - stemEnd + suffix.size() >= kMaxNameBytes)
        stemEnd = name.size();   // an "extension" that long is part of the name
    const std::string extension = name.substr(stemEnd);
    const std::string stem = cutAtCharacter(name.substr(0, stemEnd), kMaxNameBytes - suffix.size() - extension.size());
    return stem + suffix + extension;
}

std::string NameSanitiser::Folded(const std::string& name)
{
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return folded;
}

std::string NameSanitiser::Sanitise(const std::string& stored, std::string& reason)
{
    reason.clear();
    const std::string clean = CleanOnItsOwn(stored, reason);
    std::string name = clean;
    // Every name given is taken, so a rewritten one cannot collide with a later stored one.
    // The numbers below a cleaned name's next suffix were all found taken, and stay so.
    if (!taken_.insert(Folded(name)).second) {
        unsigned& number = nextSuffix_.try_emplace(Folded(clean), 2).first->second;
        do
            name = WithSuffix(clean, number++);
        while (!taken_.insert(Folded(name)).second);
    }
    if (name != clean)
        addReason(reason, "repeats a name of the same folder");
    return name;
}

std::string NameSanitiser::Shown(const std::string& name)
{
    std::string shown;
    for (char c : name) {
        const uint8_t byte = uint8_t(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace orvane
