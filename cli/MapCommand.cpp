// orvane-cli map: the data map as a PNG picture, with the key to its colours.
// The map holds what opening the container read, where the blockstore places
// its data blocks, and what a finished whole-file scan found (`scan`).

#include <array>
#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

#include "Commands.h"
#include "DataMap.h"
#include "DataMapStyle.h"
#include "DataMapSurvey.h"
#include "Formatting.h"
#include "MapPicture.h"
#include "PngWriter.h"

namespace orvane::cli {

namespace {

// Cells of the map by the entry of the key they show.
std::vector<uint64_t> countCells(const DataMap& map, uint64_t cells)
{
    std::vector<uint64_t> counts(DataMapStyle::Legend().size(), 0);
    for (uint64_t i = 0; i < cells; ++i)
        ++counts[DataMapStyle::EntryOf(map.At(i))];
    return counts;
}

bool writePicture(const MapPicture& picture, const std::string& output)
{
    PngWriter png;
    std::vector<uint8_t> row(size_t(picture.Width()) * 3);
    bool written = png.Open(output, picture.Width(), picture.Height());
    for (uint32_t y = 0; written && y < picture.Height(); ++y) {
        picture.DrawRow(y, row.data());
        written = png.WriteRow(row.data());
    }
    if (written && png.Finish())
        return true;
    PrintError(output + ": cannot write the picture: " + png.error());
    return false;
}

std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void report(const GlobalOptions& options, const MapOptions& map, const MapPicture& picture,
            const std::vector<uint64_t>& counts, bool scanMarked)
{
    const std::vector<MapLegendItem>& legend = DataMapStyle::Legend();
    if (options.json) {
        nlohmann::json cells;
        for (size_t i = 0; i < legend.size(); ++i)
            cells[legend[i].text] = counts[i];
        const nlohmann::json out = {{"output", map.output},   {"width", picture.Width()},
                                    {"height", picture.Height()}, {"cells", picture.Cells()},
                                    {"columns", picture.Columns()}, {"scanMarked", scanMarked},
                                    {"cellsByKey", cells}};
        std::cout << JsonText(out) << std::endl;
        return;
    }
    std::cout << map.output << ": " << picture.Width() << " x " << picture.Height() << " pixels, "
              << picture.Cells() << " cells of 1 MiB, " << picture.Columns() << " a row\n";
    for (size_t i = 0; i < legend.size(); ++i)
        std::cout << "  " << legend[i].text << ": " << counts[i] << "\n";
    if (!scanMarked)
        std::cout << "No finished scan in the work folder: `orvane-cli scan` adds what it finds.\n";
}

} // namespace

int RunMap(const GlobalOptions& options, const MapOptions& map)
{
    if (RefuseContainerAsOutput(map.backup, map.output))
        return kExitFailure;
    CliSession session(options);
    // A container whose metadata cannot be read still has a map: what its scan found.
    if (!session.OpenFile(map.backup))
        return kExitFailure;
    BackupStorage& storage = session.Storage();
    if (session.Result().outcome == OpeningOutcome::Opened) {
        DataMapSurvey::MarkBlockstorePages(storage);
        DataMapSurvey::MarkStoredBlocks(storage);
    }
    const bool scanMarked = DataMapSurvey::MarkFinishedScan(storage);

    const DataMap& dataMap = storage.GetDataMap();
    const MapPicture picture(dataMap, storage.GetContainerSize(), baseName(map.backup), map.columns);
    if (!writePicture(picture, map.output))
        return kExitFailure;
    report(options, map, picture, countCells(dataMap, picture.Cells()), scanMarked);
    return kExitOk;
}

} // namespace orvane::cli
