#pragma once
// A list of known digests to mark files by, as sha256sum, sha1sum, md5sum
// (and md5deep) write them: one digest a line, its first field, upper or
// lower case; blank lines are skipped. The kind of each digest is told by
// its length (32 MD5, 40 SHA-1, 64 SHA-256), so one list may hold several.

#include <set>
#include <string>

#include "NodeDigests.h"

namespace orvane {

class DigestList {
public:
    // Reads the list at `path`; false with `error` naming the line that is
    // not a digest ("list.txt, line 3: ...") or why the file cannot be read.
    bool Load(const std::string& path, std::string& error);
    // Reads a list from its text; `name` names it in errors.
    bool Parse(const std::string& text, const std::string& name, std::string& error);

    // The kinds the list holds.
    const DigestChoice& kinds() const { return kinds_; }
    size_t size() const { return digests_.size(); }
    // True when one of `digests` is in the list.
    bool Matches(const Digests& digests) const;

private:
    static constexpr size_t kMaxLineBytes = 64 * 1024;

    DigestChoice kinds_;
    std::set<std::string> digests_;   // lower-case hexadecimal
};

} // namespace orvane
