// orvane-cli: the container engine from a terminal.

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>

#include "Commands.h"

using namespace orvane::cli;

// Declares every subcommand and its options with CLI11, parses the arguments, checks the
// combinations that CLI11 cannot express, merges the block-check flags into options.check, and
// dispatches to the one Run function of the subcommand that was given. Its return value is the
// process exit status.
int main(int argc, char** argv)
{
    CLI::App app{"orvane-cli: open and inspect Veeam backup containers (.vbk, .vib), read-only"};
    // Exactly one top-level subcommand is required. Giving none or two makes parse throw, which is
    // handled below.
    app.require_subcommand(1);
    GlobalOptions options;
    // ORVANE_VERSION must be defined when this file is compiled.
    app.set_version_flag("--version", std::string("orvane-cli ") + ORVANE_VERSION);
    app.add_option("--work-dir", options.workDir,
                   "Folder in which work folders (caches) are made (default: $XDG_CACHE_HOME/orvane, else ~/.cache/orvane)")
        ->capture_default_str();
    app.add_flag("--trace", options.trace, "Print the engine's trace to standard error");

    // One variable serves as BACKUP for every subcommand that binds it. This works because only
    // one subcommand is ever parsed.
    std::string backup;
    // The commands that read block data check each block: by default LZ4
    // blocks against their header's CRC-32C and plain blocks against their MD5.
    bool verifyAll = false, verifyNone = false;
    // Both flags bind to the same two booleans for every subcommand that gets them. excludes
    // rejects giving both. They are merged into options.check after parsing.
    auto addBlockCheck = [&](CLI::App* command) {
        CLI::Option* all = command->add_flag(
            "--verify", verifyAll, "Check every block read against its MD5 as well; list the blocks that fail (written as zeros)");
        command->add_flag("--no-verify", verifyNone,
                          "Skip the default block checks (CRC-32C of LZ4 blocks, MD5 of plain blocks) for speed; "
                          "blocks that cannot be read or decoded are still listed")
            ->excludes(all);
    };
    // A restore point of a backup set in place of one container.
    auto addPoint = [&](CLI::App* command) {
        // --point and --with are only stored here. Using --with without --point is rejected after
        // parsing.
        command->add_option("--point", options.point,
                            "Read the stored file as it stood at restore point N (or latest) of a backup set: BACKUP is "
                            "then a folder of the set's files, or one of its files (see `orvane-cli points`)");
        command->add_option("--with", options.pointFiles, "Another file of the backup set (with --point; repeatable)");
    };
    // Gives a subcommand a required BACKUP positional and --json. Subcommands that need no --json,
    // or another target for BACKUP, bind their options directly.
    auto addBackup = [&](CLI::App* command) {
        command->add_option("BACKUP", backup, "Backup container file")->required();
        command->add_flag("--json", options.json, "Print JSON instead of text");
    };

    CLI::App* info = app.add_subcommand("info", "Open a container and show its header, slot and counts");
    addBackup(info);
    CLI::App* slots = app.add_subcommand("slots", "List every bank as both metadata slots describe it");
    addBackup(slots);
    CLI::App* blockstore = app.add_subcommand("blockstore", "List the blockstore records");
    addBackup(blockstore);

    CLI::App* ls = app.add_subcommand("ls", "List a folder of the backup");
    addBackup(ls);
    std::string folder;
    bool recursive = false;
    ls->add_option("PATH", folder, "Slash-separated item names from the root (default: the root)");
    ls->add_flag("-r,--recursive", recursive, "List subfolders too");
    std::string listHash;
    ls->add_option("--hash", listHash,
                   "Add each stored file's digests, computed on all cores: md5, sha1, sha256 or several, comma-separated");
    addPoint(ls);

    CLI::App* block = app.add_subcommand("block", "Read and decompress one blockstore record into a file");
    block->add_option("BACKUP", backup, "Backup container file")->required();
    uint64_t index = 0;
    // Shared as the output file of block and dump-blockstore.
    std::string output;
    block->add_option("INDEX", index, "Blockstore record index, from 0")->required();
    block->add_option("-o,--output", output, "Output file")->required();
    addBlockCheck(block);

    CLI::App* alloc = app.add_subcommand("alloc", "List a stored file's allocation records, one per file block");
    addBackup(alloc);
    std::string itemPath;
    alloc->add_option("PATH", itemPath, "The stored file: slash-separated item names from the root")->required();
    addPoint(alloc);

    CLI::App* extract = app.add_subcommand("extract", "Write a stored file's bytes (or a range of them) to a file");
    ExtractOptions extractOptions;
    // --end is parsed into this separate variable. extractOptions.end is assigned only when the
    // option was actually given, so otherwise it keeps the default that ExtractOptions sets.
    uint64_t extractEnd = 0;
    extract->add_option("BACKUP", extractOptions.backup, "Backup container file")->required();
    extract->add_option("PATH", extractOptions.path, "The stored file: slash-separated item names from the root")
        ->required();
    extract->add_option("-o,--output", extractOptions.output, "Output file")->required();
    extract->add_option("--start", extractOptions.start, "First byte to write (default 0)");
    // The option handle is kept so dispatch can test whether --end appeared.
    CLI::Option* endOption =
        extract->add_option("--end", extractEnd, "Byte after the last one to write (default and at most: the file's size)");
    addBlockCheck(extract);
    addPoint(extract);

    CLI::App* points = app.add_subcommand("points", "List the restore points of a backup set: chains of a full backup and its increments");
    std::vector<std::string> setPaths;
    // Takes one or more paths, each a folder or a file.
    points->add_option("PATH", setPaths, "Folders (their files) and backup files")->required();
    points->add_flag("--json", options.json, "Print JSON instead of text");

    CLI::App* dumpBlockstore =
        app.add_subcommand("dump-blockstore", "Write every blockstore block, decompressed, into one raw file");
    dumpBlockstore->add_option("BACKUP", backup, "Backup container file")->required();
    dumpBlockstore->add_option("-o,--output", output, "Output file: block i at i x block size")->required();
    bool rebuilt = false;
    dumpBlockstore->add_flag("--rebuilt", rebuilt, "Dump the rebuilt sequence (sizes from the distance between blocks)");
    addBlockCheck(dumpBlockstore);

    CLI::App* scan = app.add_subcommand(
        "scan", "Scan the whole file for metadata and data blocks (for a container whose metadata cannot be read)");
    addBackup(scan);
    bool rescan = false;
    scan->add_flag("--rescan", rescan, "Forget a finished scan of this container and scan again");

    CLI::App* mapCommand = app.add_subcommand(
        "map", "Draw the data map as a PNG picture: one cell per MiB, coloured by what lies there, with its key");
    MapOptions mapOptions;
    addBackup(mapCommand);
    mapCommand->add_option("-o,--output", mapOptions.output, "The PNG file to write")->required();
    // The accepted range is 1 to 50000. The help shows the default from MapOptions.
    mapCommand->add_option("--columns", mapOptions.columns, "Cells a row (more when the picture would be taller than 1000000 pixels)")
        ->capture_default_str()
        ->check(CLI::Range(1u, 50000u));

    CLI::App* upload = app.add_subcommand(
        "upload", "Submit the backup to the remote analysis service (ORVANE_SERVICE_URL, ORVANE_FTP_URL)");
    upload->add_option("BACKUP", backup, "Backup container file")->required();

    CLI::App* mountCommand = app.add_subcommand(
        "mount", "Show the backup's files, disks and partitions as a read-only file system (FUSE) until unmounted");
    MountOptions mountOptions;
    mountCommand->add_option("BACKUP", mountOptions.backup, "Backup container file")->required();
    mountCommand->add_option("MOUNTPOINT", mountOptions.mountPoint, "An empty folder")->required();
    mountCommand->add_flag("-f,--foreground", mountOptions.foreground,
                           "Stay in the foreground (log lines on standard error; in the background they go to syslog)");
    mountCommand->add_flag("--allow-other", mountOptions.allowOther, "Let other users read the mount too");
    // Limited to 1 through 2^20 MiB, which is 1 TiB.
    mountCommand->add_option("--cache-size", mountOptions.cacheMiB, "MiB of decoded blocks kept in memory")
        ->capture_default_str()
        ->check(CLI::Range(uint64_t(1), uint64_t(1) << 20));
    mountCommand->add_flag("--page-cache", mountOptions.pageCache,
                           "Read files through the kernel's page cache: slower for one sequential reader, but "
                           "files can be mapped shared (mmap MAP_SHARED)");
    mountCommand->add_option("--log", mountOptions.logFile,
                             "Append the log lines (blocks that cannot be read) to this file instead");
    addBlockCheck(mountCommand);
    addPoint(mountCommand);

    CLI::App* diskCommand = app.add_subcommand("disk", "Read the partitions and file systems of a disk image or a stored disk");
    diskCommand->require_subcommand(1);
    // One DiskOptions value is shared by all six disk subcommands, since only one of them is
    // parsed.
    DiskOptions disk;
    // SOURCE is --image FILE, or BACKUP PATH as the first two arguments.
    auto addDiskSource = [&](CLI::App* command, const std::string& more) {
        command->add_option("--image", disk.image, "A raw disk image on the local disk (instead of BACKUP PATH)");
        command->add_option("ARGS", disk.arguments, "BACKUP PATH (a stored disk of the backup), unless --image" + more);
        addBlockCheck(command);
        addPoint(command);
    };
    auto addPartition = [&](CLI::App* command) {
        // Every disk subcommand except partitions gets a required --partition and an optional
        // starting node.
        command->add_option("--partition", disk.partition,
                            "Partition index, as `disk partitions` lists it, or a logical volume's name VG/LV")->required();
        command->add_option("--node", disk.node, "Start from this node number instead of a path");
    };
    CLI::App* diskPartitions = diskCommand->add_subcommand("partitions", "List the partition table");
    addDiskSource(diskPartitions, "");
    diskPartitions->add_flag("--json", options.json, "Print JSON instead of text");
    CLI::App* diskList = diskCommand->add_subcommand("ls", "List a folder of a partition");
    addDiskSource(diskList, "; then FOLDER, a slash-separated path from the partition's root");
    addPartition(diskList);
    diskList->add_flag("-r,--recursive", disk.recursive, "List subfolders too, paths relative to FOLDER");
    CLI::Option* longOption = diskList->add_flag("-l,--long", disk.longListing, "Show the three times");
    CLI::Option* diskListJson = diskList->add_flag("--json", options.json, "Print JSON instead of text");
    CLI::Option* bodyOption = diskList->add_flag(
        "--bodyfile", disk.bodyFile,
        "Print a timeline in The Sleuth Kit's body format (as fls -m writes it; mactime -b reads it), paths from the "
        "partition's root");
    // --bodyfile cannot be combined with --long or --json. --csv, below, cannot be combined with
    // --bodyfile or --json. --long together with --csv passes the parser.
    bodyOption->excludes(longOption)->excludes(diskListJson);
    diskList->add_option("--prefix", disk.prefix, "With --bodyfile: put PREFIX before every path (as fls -m PREFIX)")
        ->needs(bodyOption);
    diskList->add_option("--hash", disk.hash,
                         "Add each file's digests, computed on all cores: md5, sha1, sha256 or several, comma-separated "
                         "(with --bodyfile the MD5 column carries md5)");
    diskList->add_option("--match", disk.match,
                         "Mark the files whose digest is in LIST (one hex digest a line, as sha256sum writes them); "
                         "computes the kinds the list holds");
    CLI::Option* csvOption = diskList->add_flag(
        "--csv", disk.csv, "Print CSV as the explorer's Export Listing writes it: name or path, exact size, UTC times, type");
    csvOption->excludes(bodyOption)->excludes(diskListJson);
    CLI::App* diskFind = diskCommand->add_subcommand("find", "Find the files and folders of a partition by name");
    addDiskSource(diskFind, "; then FOLDER to search (default: the partition's root)");
    addPartition(diskFind);
    diskFind->add_option("--name", disk.name, "Name pattern: * any characters, ? one; letters in any case")->required();
    diskFind->add_flag("--json", options.json, "Print JSON instead of text");
    CLI::App* diskStat = diskCommand->add_subcommand("stat", "Show one node of a partition: its record and extents");
    addDiskSource(diskStat, "; then PATH from the partition's root");
    addPartition(diskStat);
    diskStat->add_flag("--json", options.json, "Print JSON instead of text");
    CLI::App* diskExtract =
        diskCommand->add_subcommand("extract", "Write a file of a partition to a file, or a folder into a folder");
    addDiskSource(diskExtract, "; then PATH from the partition's root");
    addPartition(diskExtract);
    diskExtract->add_option("-o,--output", disk.output, "Output file, or the folder to make for a folder")->required();
    CLI::App* diskCheck = diskCommand->add_subcommand(
        "check", "Read every byte of a file, or of every file below a folder, and count the extents that cannot be read");
    addDiskSource(diskCheck, "; then PATH from the partition's root (the root when left out)");
    addPartition(diskCheck);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end here with 0; every argument error is status 1, as for other bad arguments.
        return app.exit(e) == 0 ? 0 : kExitFailure;
    }
    // Checked after parsing because --with and --point are stored in shared fields, not linked
    // options. Example: `ls B --with F` with no --point ends here with status 1.
    if (!options.pointFiles.empty() && options.point.empty()) {
        PrintError("--with adds a file to a backup set read at a restore point: give --point N or --point latest");
        return kExitFailure;
    }
    // Parsing has already rejected giving both flags, so at most one of them is set here. Giving
    // neither selects Default.
    options.check = verifyNone ? orvane::BlockCheck::Off : verifyAll ? orvane::BlockCheck::Full : orvane::BlockCheck::Default;

    // Any std::exception thrown from a command is reported as an internal error with status 1,
    // instead of escaping main.
    try {
        // A subcommand tests true only if it was parsed. Each disk command is tested on its own
        // because the disk command itself requires one of them.
        if (*info)
            return RunInfo(options, backup);
        if (*slots)
            return RunSlots(options, backup);
        if (*blockstore)
            return RunBlockstore(options, backup);
        if (*ls)
            return RunList(options, backup, folder, recursive, listHash);
        if (*block)
            return RunBlock(options, backup, index, output);
        if (*alloc)
            return RunAlloc(options, backup, itemPath);
        if (*extract) {
            if (*endOption)
                extractOptions.end = extractEnd;
            return RunExtract(options, extractOptions);
        }
        if (*points)
            return RunPoints(options, setPaths);
        if (*dumpBlockstore)
            return RunDumpBlockstore(options, backup, output, rebuilt);
        if (*scan)
            return RunScan(options, backup, rescan);
        if (*mapCommand) {
            // map binds BACKUP through addBackup to the shared variable, so the value is copied
            // into its options here.
            mapOptions.backup = backup;
            return RunMap(options, mapOptions);
        }
        if (*upload)
            return RunUpload(options, backup);
        if (*mountCommand)
            return RunMount(options, mountOptions);
        if (*diskPartitions)
            return RunDiskPartitions(options, disk);
        if (*diskList)
            return RunDiskList(options, disk);
        if (*diskStat)
            return RunDiskStat(options, disk);
        if (*diskFind)
            return RunDiskFind(options, disk);
        if (*diskExtract)
            return RunDiskExtract(options, disk);
        if (*diskCheck)
            return RunDiskCheck(options, disk);
    } catch (const std::exception& e) {
        PrintError(std::string("internal error: ") + e.what());
        return kExitFailure;
    }
    // Reached only if no subcommand branch matched.
    return kExitFailure;
}
