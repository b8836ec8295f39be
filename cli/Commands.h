#pragma once
// The commands of orvane-cli. Each returns the process exit status.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CliSession.h"
#include "DiskSource.h"

namespace orvane::cli {

// Exit statuses. A command that writes data exits 0 only when the output is
// the stored data.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;      // nothing usable was written, or the input was refused
constexpr int kExitDamaged = 2;      // written, but parts are zeros standing for data that could not be read
constexpr int kExitIncomplete = 3;   // written; parts are zeros for blocks this increment does not hold
constexpr int kExitStopped = 130;    // stopped by Ctrl-C: what was done so far is kept, but not complete

int RunInfo(const GlobalOptions& options, const std::string& backup);
int RunSlots(const GlobalOptions& options, const std::string& backup);
int RunBlockstore(const GlobalOptions& options, const std::string& backup);
// `hash`: the digests to add to each stored file ("md5,sha256"), or empty.
int RunList(const GlobalOptions& options, const std::string& backup, const std::string& folder, bool recursive,
            const std::string& hash);
int RunBlock(const GlobalOptions& options, const std::string& backup, uint64_t index, const std::string& output);
int RunAlloc(const GlobalOptions& options, const std::string& backup, const std::string& path);

struct ExtractOptions {
    std::string backup;
    std::string path;                  // the stored file, slash-separated item names
    std::string output;
    uint64_t start = 0;
    std::optional<uint64_t> end;       // exclusive; the file's size when not given or beyond it
};
int RunExtract(const GlobalOptions& options, const ExtractOptions& extract);
// The restore points of a backup set (folders and files).
int RunPoints(const GlobalOptions& options, const std::vector<std::string>& paths);
// The whole-file scan; `rescan` forgets a finished one first.
int RunScan(const GlobalOptions& options, const std::string& backup, bool rescan);
int RunDumpBlockstore(const GlobalOptions& options, const std::string& backup, const std::string& output, bool rebuilt);
// Submits the backup to the remote analysis service: 0 only when all of it was uploaded.
int RunUpload(const GlobalOptions& options, const std::string& backup);

struct MapOptions {
    std::string backup;
    std::string output;                // the PNG file
    uint32_t columns = 128;            // cells a row
};
// The data map as a PNG picture: 0 when it was written.
int RunMap(const GlobalOptions& options, const MapOptions& map);

struct MountOptions {
    std::string backup;
    std::string mountPoint;
    bool foreground = false;
    bool allowOther = false;
    uint64_t cacheMiB = 256;           // the decoded blocks kept in memory
    bool pageCache = false;            // --page-cache: files read through the kernel's page cache
    std::string logFile;               // --log: where problems are told, appended
};
// Serves the backup as a read-only FUSE file system until it is unmounted:
// 0 when it ended cleanly, 1 when it could not be mounted.
int RunMount(const GlobalOptions& options, const MountOptions& mount);

// The disk commands read a raw disk image (--image) or a stored disk of a backup.
int RunDiskPartitions(const GlobalOptions& options, const DiskOptions& disk);
int RunDiskList(const GlobalOptions& options, const DiskOptions& disk);
int RunDiskStat(const GlobalOptions& options, const DiskOptions& disk);
// The files and folders whose names match --name: 0 when the search was complete.
int RunDiskFind(const GlobalOptions& options, const DiskOptions& disk);
int RunDiskExtract(const GlobalOptions& options, const DiskOptions& disk);
// The file check: 0 only when no chain error was found.
int RunDiskCheck(const GlobalOptions& options, const DiskOptions& disk);

} // namespace orvane::cli
