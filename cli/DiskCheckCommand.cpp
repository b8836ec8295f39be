// disk check: reads every byte of a file, or of every file below a folder, of
// a partition and reports each extent the disk cannot deliver as a chain error.

#include <iostream>

#include "Commands.h"
#include "DiskSource.h"
#include "FileCheck.h"
#include "NameSanitiser.h"
#include "Progress.h"

namespace orvane::cli {

int RunDiskCheck(const GlobalOptions& options, const DiskOptions& disk)
{
    DiskSource source(options);
    PartitionNode opened;
    if (!source.Open(disk) || !OpenPartitionNode(source, disk, false, opened))
        return kExitFailure;
    ProgressLine progress("disk check");
    TaskContext task = progress.Task(options.trace);
    FileCheckReport report;
    report.chainError = [&](const std::string& line) {
        progress.Clear();
        std::cout << NameSanitiser::Shown(line) << std::endl;
    };
    const FileCheckTotals totals = CheckFiles(*opened.volume, opened.found.node, task, report);
    progress.Clear();
    std::cout << FileCheckReportText(totals) << std::endl;
    if (totals.errors > 0) {
        PrintError(source.Name() + ": " + std::to_string(totals.errors)
                   + " extents could not be read whole (chain errors)");
        return kExitDamaged;
    }
    return kExitOk;
}

} // namespace orvane::cli
