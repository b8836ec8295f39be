// disk partitions: the partition table of a disk image or of a stored disk.

#include <iostream>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "DiskSource.h"
#include "Formatting.h"
#include "PartitionVolume.h"
#include "TextTable.h"

namespace orvane::cli {

namespace {

std::string nameOf(uint16_t code)
{
    std::string name;
    PartitionVolume::typeName(code, name);
    return name;
}

uint64_t lastLbaOf(const PartitionRecord& record)
{
    if (record.holdsLastLba)
        return record.sizeOrLastLba;
    return record.sectorCount() == 0 ? record.firstLba : record.firstLba + record.sectorCount() - 1;
}

nlohmann::json recordJson(size_t index, const PartitionRecord& record)
{
    nlohmann::json row = {{"index", index},
                          {"typeCode", record.typeCode},
                          {"name", nameOf(record.typeCode)},
                          {"table", PartitionSchemeName(record.scheme)},
                          {"firstLba", record.firstLba},
                          {"sectors", record.sectorCount()},
                          {"lastLba", lastLbaOf(record)}};
    // What the table itself holds: an MBR a sector count, a GPT the last LBA.
    row["tableGives"] = record.holdsLastLba ? "lastLba" : "sectors";
    return row;
}

} // namespace

int RunDiskPartitions(const GlobalOptions& options, const DiskOptions& disk)
{
    DiskSource source(options);
    if (!source.Open(disk))
        return kExitFailure;
    if (!source.Rest().empty()) {
        PrintError("unexpected argument " + source.Rest().front());
        return kExitFailure;
    }
    PartitionVolume volume(source.Disk());
    std::vector<PartitionRecord> records;
    volume.readPartitions(records);
    PrintTableProblems(source, volume);

    if (options.json) {
        nlohmann::json rows = nlohmann::json::array();
        for (size_t i = 0; i < records.size(); ++i) {
            rows.push_back(recordJson(i, records[i]));
            rows.back()["wrapper"] = source.Wrapper();
        }
        std::cout << JsonText(rows) << std::endl;
    } else {
        if (source.Wrapper() != "raw")
            std::cout << "Disk in a " << source.Wrapper() << " file" << std::endl;
        TextTable table({{"Index"}, {"Type"}, {"Name", TextTable::Left}, {"Table", TextTable::Left}, {"First LBA"},
                         {"Sectors"}, {"Last LBA"}});
        for (size_t i = 0; i < records.size(); ++i) {
            const PartitionRecord& r = records[i];
            table.AddRow({std::to_string(i), std::to_string(r.typeCode), nameOf(r.typeCode), PartitionSchemeName(r.scheme),
                          std::to_string(r.firstLba), std::to_string(r.sectorCount()), std::to_string(lastLbaOf(r))});
        }
        table.Print(std::cout);
    }
    return volume.tableComplete() ? kExitOk : kExitFailure;
}

} // namespace orvane::cli
