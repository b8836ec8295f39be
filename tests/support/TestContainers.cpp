#include "TestContainers.h"

#include <fstream>
#include <algorithm>
#include <random>

namespace orvane::testing {

std::vector<uint8_t> PatternData(size_t size, uint32_t seed)
{
    std::vector<uint8_t> data(size);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        if (i % 64 == 0)
            state = state * 1664525u + 1013904223u;
        data[i] = uint8_t((state >> 24) + (i % 64 < 32 ? 0 : i % 7));
    }
    return data;
}

std::vector<uint8_t> NoiseData(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> data(size);
    for (uint8_t& b : data)
        b = uint8_t(random());
    return data;
}

// One read of the whole file: a byte iterator costs minutes on large files in sanitizer builds.
std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<uint8_t> bytes(size_t(std::streamoff(in.tellg())));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

OpeningLog RunOpening(orvane::BackupStorage& storage, const std::string& path)
{
    OpeningLog log;
    orvane::OpeningReport report;
    report.line = [&](const std::string& line) { log.lines.push_back(line); };
    report.volumeError = [&] { log.events.push_back("volumeError"); };
    report.slotsTableReady = [&] { log.events.push_back("slots"); };
    report.storageTableReady = [&] { log.events.push_back("storage"); };
    report.rootItem = [&](const orvane::DirItemRecord& item) { log.rootItems.push_back(item); };
    log.result = orvane::RunOpeningSequence(storage, path, report);
    return log;
}

} // namespace orvane::testing
