// disk partitions: the partition table of a disk image or of a stored disk,
// then the LVM2 logical volumes found in its partitions.

#include <iostream>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "DiskSector.h"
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

// GPT stores the last LBA itself. For MBR it is first plus count minus one: first 2048 with 1024
// sectors gives 3071. A zero count gives firstLba, not firstLba minus one.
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

// A logical volume's row: its name, kind, size and segments, and why it
// cannot be read when it cannot.
nlohmann::json logicalVolumeJson(size_t index, const PartitionRecord& record, const LvmVolumeSet::LogicalVolume& lv)
{
    // bytes is sectors times kDiskSectorSize. readable is true only when no reason is given in
    // unreadable.
    nlohmann::json row = {{"index", index},
                          {"typeCode", record.typeCode},
                          {"name", record.name},
                          {"table", PartitionSchemeName(record.scheme)},
                          {"kind", record.kind},
                          {"firstLba", record.firstLba},
                          {"sectors", record.sectorCount()},
                          {"bytes", record.sectorCount() * kDiskSectorSize},
                          {"readable", record.unreadable.empty()},
                          {"segments", lv.segments},
                          {"disks", lv.disks}};
    if (!record.unreadable.empty())
        row["problem"] = record.unreadable;
    return row;
}

// Records from first onward are logical volumes. volumes[i - first] is the matching entry, so both
// lists must be in the same order.
void printLogicalVolumes(const std::vector<PartitionRecord>& records, size_t first,
                         const std::vector<LvmVolumeSet::LogicalVolume>& volumes)
{
    TextTable table({{"Index"}, {"Logical volume", TextTable::Left}, {"Kind", TextTable::Left}, {"Sectors"}, {"Bytes"},
                     {"Segments"}, {"State", TextTable::Left}});
    for (size_t i = first; i < records.size(); ++i) {
        const PartitionRecord& r = records[i];
        table.AddRow({std::to_string(i), r.name, r.kind, std::to_string(r.sectorCount()),
                      std::to_string(r.sectorCount() * kDiskSectorSize), std::to_string(volumes[i - first].segments.size()),
                      r.unreadable.empty() ? "readable" : r.unreadable});
    }
    // A blank line is printed only when partitions were listed above.
    if (first > 0)
        std::cout << "\n";
    table.Print(std::cout);
    for (size_t i = first; i < records.size(); ++i) {
        const LvmVolumeSet::LogicalVolume& lv = volumes[i - first];
        // Disk names are printed only for a volume that spans more than one disk.
        if (lv.disks.size() > 1) {
            std::cout << records[i].name << ": spans";
            for (size_t d = 0; d < lv.disks.size(); ++d)
                std::cout << (d ? ", " : " ") << lv.disks[d];
            std::cout << "\n";
        }
        for (const std::string& segment : lv.segments)
            std::cout << records[i].name << ": " << segment << "\n";
    }
}

} // namespace

int RunDiskPartitions(const GlobalOptions& options, const DiskOptions& disk)
{
    DiskSource source(options);
    if (!source.Open(disk))
        return kExitFailure;
    // This command takes no PATH, so any argument left over is refused.
    if (!source.Rest().empty()) {
        PrintError("unexpected argument " + source.Rest().front());
        return kExitFailure;
    }
    PartitionVolume volume(source.Disk());
    // Peers are set before readPartitions so that a volume group spread over several disks can be
    // assembled.
    volume.setPeerDisks(source.Peers());
    std::vector<PartitionRecord> records;
    volume.readPartitions(records);
    PrintTableProblems(source, volume);

    // The logical volumes follow the partitions, one for each the set holds.
    const std::vector<LvmVolumeSet::LogicalVolume> none;
    // When there is no volume group, an empty list stands in, so the code below needs no branch
    // for it.
    const auto& volumes = volume.logicalVolumes() ? volume.logicalVolumes()->volumes() : none;
    // Records hold the partitions first and then the logical volumes. For example, 3 records with
    // 1 volume gives 2 partitions, and record 2 pairs with volumes[0].
    const size_t partitions = records.size() - volumes.size();
    if (options.json) {
        nlohmann::json rows = nlohmann::json::array();
        for (size_t i = 0; i < records.size(); ++i) {
            rows.push_back(i < partitions ? recordJson(i, records[i])
                                          : logicalVolumeJson(i, records[i], volumes[i - partitions]));
            // Every row carries the container kind and its parent chain.
            rows.back()["wrapper"] = source.Wrapper();
            rows.back()["parents"] = source.Parents();
        }
        std::cout << JsonText(rows) << std::endl;
    } else {
        if (source.Wrapper() != "raw")
            std::cout << "Disk in a " << source.WrapperDescription() << std::endl;
        TextTable table({{"Index"}, {"Type"}, {"Name", TextTable::Left}, {"Table", TextTable::Left}, {"First LBA"},
                         {"Sectors"}, {"Last LBA"}});
        for (size_t i = 0; i < partitions; ++i) {
            const PartitionRecord& r = records[i];
            table.AddRow({std::to_string(i), std::to_string(r.typeCode), nameOf(r.typeCode), PartitionSchemeName(r.scheme),
                          std::to_string(r.firstLba), std::to_string(r.sectorCount()), std::to_string(lastLbaOf(r))});
        }
        // A disk that is one physical volume shows its logical volumes alone.
        if (partitions > 0 || volumes.empty())
            table.Print(std::cout);
        if (!volumes.empty())
            printLogicalVolumes(records, partitions, volumes);
    }
    // An incomplete table gives 1 even though the records that were read have been printed.
    return volume.tableComplete() ? kExitOk : kExitFailure;
}

} // namespace orvane::cli
