/*
 * Turns listing entries into CSV text. Header gives the column line, and Row joins one entry's
 * quoted path, its size, three UTC times and its type, ending each line in CR LF. Field and Time
 * format the single cells that Row needs.
 */
#include "ListingCsv.h"

#include <ctime>

namespace orvane {

namespace {

constexpr int64_t kNtfsTimeZero = -11644473600;   // 1601-01-01 in seconds since 1970
const char* const kLineEnd = "\r\n";

} // namespace

std::string ListingCsv::Header()
{
    return std::string("File Name,File Size,Created,Last Edit,Last Access,Type") + kLineEnd;
}

std::string ListingCsv::Field(const std::string& text)
{
    // Only text holding a comma, a quote or a line break is quoted, so `a"b` becomes `"a""b"`
    // while `a b` stays as it is.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string ListingCsv::Time(int64_t seconds)
{
    if (seconds == kNtfsTimeZero)
        return {};
    const time_t time = time_t(seconds);
    struct tm parts {};
    char text[40];
    // A time that gmtime_r cannot convert shows as its raw seconds rather than as an empty cell.
    if (gmtime_r(&time, &parts) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0)
        return std::to_string(seconds);
    return text;
}

std::string ListingCsv::Row(const std::string& path, const NodeEntry& entry)
{
    const char* type = entry.isFolder ? "folder" : entry.isLink ? "link" : "file";
    return Field(path) + "," + (entry.isFolder ? std::string() : std::to_string(entry.size)) + ","
           + Time(entry.created) + "," + Time(entry.modified) + "," + Time(entry.accessed) + "," + type + kLineEnd;
}

} // namespace orvane
