/*
 * Tallies the compression kinds of a blockstore's block records and turns the tally into one short
 * line. Each pair reads as "name count", and the pairs come in ascending kind order because they
 * are taken from a std::map.
 */
#include "CompressionCounts.h"

#include "ContainerFormat.h"

namespace orvane {

CompressionCounts CompressionCounts::Of(const BlockRecordList& records)
{
    CompressionCounts counts;
    // Every record goes through Add, so freed entries are skipped here as well.
    for (uint64_t i = 0; i < records.Count(); ++i)
        counts.Add(records.at(i));
    return counts;
}

std::string CompressionCounts::KindName(uint16_t kind)
{
    switch (kind) {
    case COMPRESSION_LZ4:
        return "LZ4";
    case COMPRESSION_NONE:
        return "plain";
    case COMPRESSION_RLE:
        return "RLE";
    case COMPRESSION_ZLIB:
    // Kinds 3 and 4 both count as zlib. The number stays in the name so the two remain apart, as
    // in "zlib (kind 4)".
    case COMPRESSION_ZLIB + 1:
        return "zlib (kind " + std::to_string(kind) + ")";
    default:
        return "kind " + std::to_string(kind);
    }
}

std::string CompressionCounts::Text() const
{
    std::string text;
    for (const auto& [kind, count] : counts_)
        text += (text.empty() ? "" : ", ") + KindName(kind) + " " + std::to_string(count);
    return text.empty() ? "none" : text;
}

} // namespace orvane
