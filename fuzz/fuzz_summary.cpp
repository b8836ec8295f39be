// fuzz_summary: the input is a container's summary.xml. It is read as the
// backup set reads it, and what comes out is held to the reader's promises:
// decoding never lengthens a value, a tag has at most kMaxAttributes
// attributes, and a summary read whole names its backup.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "BackupSummary.h"
#include "XmlAttributeReader.h"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (XmlAttributeReader::Decode(text).size() > size)
        std::abort();
    XmlAttributeReader reader(text);
    XmlTag tag;
    size_t tags = 0;
    while (reader.Next(tag)) {
        if (tag.name.empty() || tag.attributes.size() > XmlAttributeReader::kMaxAttributes || ++tags > size)
            std::abort();
    }
    BackupSummary summary;
    std::string error;
    if (BackupSummary::Parse(text, summary, error)) {
        if (summary.backupId.empty() || !error.empty())
            std::abort();
        summary.PointTypeWord();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
