#pragma once
// The file check: every byte of a file, or of every file below a folder, of a
// mounted file system is read, and each extent whose data the disk cannot
// deliver is a chain error: a file that reaches beyond the blocks the disk's
// chain of backups holds, or into blocks that fail their check. The window's
// CheckFileThread and `orvane-cli disk check` both run it.
//
//   FileCheckTotals totals = CheckFiles(volume, node, task, onChainError, onCurrentFile);
//   task.Line(FileCheckReportText(totals));

#include <cstdint>
#include <functional>
#include <string>

#include "PartitionVolume.h"
#include "TaskContext.h"

namespace orvane {

struct FileCheckTotals {
    uint64_t files = 0;        // files of a non-zero size that were checked
    uint64_t folders = 0;      // folders visited
    uint64_t readBytes = 0;    // bytes read without a problem
    uint64_t errors = 0;       // chain errors: at most one per extent
    bool stopped = false;      // a stop request ended the check early
};

struct FileCheckReport {
    // "CHAIN ERROR :<name>", once per extent that cannot be read whole.
    std::function<void(const std::string&)> chainError;
    // "Checking File: <name> <size>" for each file checked.
    std::function<void(const std::string&)> currentFile;
};

// Checks the node `node` of the mounted `volume`: a file, or a folder and
// everything below it (each folder once, "." and ".." not followed). The
// task's status and progress follow the file being read; its stop request
// ends the check at the next 4096-byte piece.
FileCheckTotals CheckFiles(PartitionVolume& volume, uint64_t node, TaskContext& task, const FileCheckReport& report);

// "Check Completed.\nFiles: ...\nFolders: ...\nBytes Read: ...\nDetected Errors: ..."
std::string FileCheckReportText(const FileCheckTotals& totals);

} // namespace orvane
