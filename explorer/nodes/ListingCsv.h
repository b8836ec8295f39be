#pragma once
// The rows of a folder listing as comma-separated values (RFC 4180: fields
// with a comma, a quote or a line break are quoted, quotes doubled, lines end
// in CR LF). The columns are the explorer's file table's, with the exact size
// in bytes and the times in UTC as ISO 8601, and the entry's type last:
//
//   File Name,File Size,Created,Last Edit,Last Access,Type
//   docs/a.txt,1234,2024-05-01T12:00:00Z,2024-05-01T12:00:00Z,2024-05-02T08:00:00Z,file
//
// A folder has no size; NTFS's time 0 (1601-01-01, held by its system files)
// is no time and stays empty, as in the table.

#include <cstdint>
#include <string>

#include "NodeEntry.h"

namespace orvane {

class ListingCsv {
public:
    static std::string Header();
    // `path`: the name, or the path from the listed folder in a listing of its subtree.
    static std::string Row(const std::string& path, const NodeEntry& entry);
    static std::string Field(const std::string& text);
    // Seconds since 1970 as "2024-05-01T12:00:00Z"; empty for NTFS's time 0.
    static std::string Time(int64_t seconds);
};

} // namespace orvane
