#pragma once
// Names as a file system stores them, made safe to create in one folder of
// the local disk: a name never leaves the folder and never lands on another
// name of the same folder.
//
//   "/" and NUL inside a name    -> "_"          ("a/b" -> "a_b")
//   ".", ".." and the empty name -> "_"
//   longer than 255 bytes        -> cut at a character boundary
//   a name already given here    -> " (2)", " (3)" ... before the extension
//
// Names are compared without regard to ASCII case, so that two names that
// differ only by case stay apart on a destination that folds case. One
// sanitiser serves one folder.

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace orvane {

class NameSanitiser {
public:
    static constexpr size_t kMaxNameBytes = 255;

    // The name to create for `stored`; `reason` says why it differs, and is
    // empty when the stored name is kept.
    std::string Sanitise(const std::string& stored, std::string& reason);

    // `name` with bytes below 0x20 and 0x7F shown as \xNN: for messages.
    static std::string Shown(const std::string& name);

private:
    static std::string CleanOnItsOwn(const std::string& stored, std::string& reason);
    static std::string WithSuffix(const std::string& name, unsigned number);
    static std::string Folded(const std::string& name);

    std::unordered_set<std::string> taken_;   // folded names given so far
    std::unordered_map<std::string, unsigned> nextSuffix_;   // folded cleaned name -> next number to try
};

} // namespace orvane
