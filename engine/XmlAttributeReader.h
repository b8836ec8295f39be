#pragma once
// Walks the start tags of an XML text and gives each tag's name and
// attributes, their values with entities decoded. Enough for the summaries a
// backup writes about itself: text, comments, declarations and end tags are
// stepped over. The text comes from the backup, so it is bounded: at most
// kMaxText bytes and kMaxAttributes attributes a tag; a tag that does not
// close, or an attribute without a quoted value, ends the walk with an error.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

struct XmlTag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;

    // The decoded value of attribute `key`, or "" when the tag has none.
    const std::string& Get(const std::string& key) const;
    bool Has(const std::string& key) const;
};

class XmlAttributeReader {
public:
    static constexpr size_t kMaxText = 4 * 1024 * 1024;
    static constexpr size_t kMaxAttributes = 256;

    // The text must outlive the reader. Longer than kMaxText: the first Next
    // fails with Error().
    explicit XmlAttributeReader(std::string_view text);

    // The next start (or empty) tag; false at the end of the text or on an
    // error (Error() then says what and where).
    bool Next(XmlTag& tag);
    const std::string& Error() const { return error_; }

    // `&amp;` `&lt;` `&gt;` `&quot;` `&apos;` and `&#N;` `&#xN;` decoded (as
    // UTF-8); an entity it does not know, or a character number that is no
    // character, stays as written.
    static std::string Decode(std::string_view raw);

private:
    bool fail(const std::string& what);
    // Steps over `<!-- -->`, `<![CDATA[ ]]>`, `<!...>` and `<?...?>`; false when one does not end.
    bool skipMarkup();
    bool readTag(XmlTag& tag);
    bool readAttributes(XmlTag& tag);
    std::string_view readName();
    void skipSpace();

    std::string_view text_;
    size_t at_ = 0;
    std::string error_;
};

} // namespace orvane
