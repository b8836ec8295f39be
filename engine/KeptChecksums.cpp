#include "KeptChecksums.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "CacheFileWriter.h"

namespace orvane {

namespace {

// The identity's lines, then one line a range: offset, length, kind, CRC.
constexpr int kIdentityLines = 4;
// Far above the copies two slots can list (each at most 0x7F00 banks, two
// copies a bank): a longer file is not one this program wrote.
constexpr size_t kMostRanges = size_t(1) << 17;

} // namespace

RangeChecksums::Known KeptChecksums::Load(const std::string& path, const ContainerIdentity& identity)
{
    std::ifstream in(path);
    std::string header, line;
    for (int i = 0; i < kIdentityLines && std::getline(in, line); ++i)
        header += line + "\n";
    ContainerIdentity kept;
    if (!ContainerIdentity::Parse(header, kept) || kept != identity)
        return {};
    RangeChecksums::Known known;
    while (std::getline(in, line)) {
        unsigned long long offset = 0, length = 0;
        unsigned kind = 0, crc = 0;
        char end = 0;
        if (std::sscanf(line.c_str(), "%llu %llu %u %x%c", &offset, &length, &kind, &crc, &end) != 4 || kind > 1)
            return {};
        known[{offset, length, ChecksumKind(kind)}] = uint32_t(crc);
        if (known.size() > kMostRanges)
            return {};
    }
    return in.eof() ? known : RangeChecksums::Known{};
}

bool KeptChecksums::Save(const std::string& path, const ContainerIdentity& identity, const RangeChecksums::Known& known)
{
    std::ostringstream text;
    text << identity.Serialize();
    for (const auto& [range, crc] : known) {
        char line[80];
        std::snprintf(line, sizeof line, "%" PRIu64 " %" PRIu64 " %u %08" PRIx32 "\n", std::get<0>(range),
                      std::get<1>(range), unsigned(std::get<2>(range)), crc);
        text << line;
    }
    const std::string bytes = text.str();
    CacheFileWriter out(path);
    out.Append(bytes.data(), bytes.size());
    return out.Commit();
}

} // namespace orvane
