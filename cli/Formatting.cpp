/*
 * Formatting helpers shared by the commands: JSON text, hex and octal renderings, checksum and
 * slot summaries, item sizes, page references, UTC times and node entries as JSON. Each one builds
 * its text from its arguments alone.
 */
#include "Formatting.h"

#include <cstdio>
#include <ctime>


namespace orvane::cli {

std::string JsonText(const nlohmann::json& value)
{
    // Indents by 2 and replaces invalid UTF-8 in place of throwing, so names read from a disk that
    // are not valid UTF-8 still print.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string HexBytes(const uint8_t* bytes, size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // High nibble first, in capitals: 0xA5 gives "A5".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string Hex32(uint32_t value)
{
    char text[16];
    // Zero-padded to eight capital digits: 255 gives "0x000000FF".
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string OctalMode(uint32_t mode)
{
    char text[16];
    // Plain octal with no leading 0: 33188 gives "100644".
    std::snprintf(text, sizeof text, "%o", mode);
    return text;
}

std::string ChecksumStatus(orvane::ChecksumMatch status)
{
    // Any status other than Matches shows as "Bad".
    return status == orvane::ChecksumMatch::Matches ? "OK" : "Bad";
}

std::string SlotsLine(const orvane::SlotPair& slots)
{
    return "Slots: " + orvane::SlotsStateText(slots);
}

nlohmann::json SlotsJson(const orvane::SlotPair& slots)
{
    nlohmann::json out = nlohmann::json::array();
    // Both slots are listed, and "current" is true only for the one that slots.current() names.
    for (int i = 0; i < 2; ++i) {
        const orvane::SlotInfo& slot = slots.slot(i);
        out.push_back({{"offset", slot.offset},
                       {"found", slot.found},
                       {"valid", slot.valid},
                       {"checksumMatches", slot.checksumMatches},
                       {"checksumKind", orvane::ChecksumKindName(slot.checksumKind)},
                       {"inBounds", slot.inBounds},
                       {"bankCount", slot.bankCount},
                       {"version", slot.version},
                       {"capacity", slot.capacity},
                       {"current", slots.current() == i}});
    }
    return out;
}

std::string ItemSizeText(const orvane::DirItemRecord& record)
{
    return record.isFolder() ? std::to_string(record.childCount()) + " items" : std::to_string(record.size());
}

std::string PageRefText(orvane::PageRef ref)
{
    // For example, page 12 of bank 1 gives "12:1".
    return std::to_string(ref.page) + ":" + std::to_string(ref.bank);
}

std::string IsoTimeUtc(int64_t seconds)
{
    const time_t time = time_t(seconds);
    struct tm parts {};
    char text[40];
    // If gmtime_r fails or strftime writes nothing, the raw seconds are returned, so an
    // out-of-range time still shows.
    if (gmtime_r(&time, &parts) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0)
        return std::to_string(seconds);
    return text;
}

} // namespace orvane::cli

namespace orvane::cli {

nlohmann::json NodeEntryJson(const std::string& path, const NodeEntry& e)
{
    return {{"path", path},         {"node", e.node},         {"parent", e.parent},
            {"folder", e.isFolder}, {"link", e.isLink},       {"size", e.size},
            {"created", e.created}, {"modified", e.modified}, {"accessed", e.accessed}};
}

} // namespace orvane::cli
