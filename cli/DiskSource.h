#pragma once
// The disk the `disk` commands read: a local raw image (--image FILE) or a
// stored file of a backup (BACKUP PATH), read through its block list as
// `extract` reads it; a file whose bytes are a VHDX is read as the disk
// inside it. Opening prints its own error line.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "NodeTree.h"
#include "CliSession.h"
#include "LvmPeerDisks.h"
#include "PartitionRecord.h"
#include "PartitionVolume.h"
#include "PointSession.h"
#include "StoredFileReader.h"
#include "WrappedDisk.h"

namespace orvane::cli {

struct DiskOptions {
    std::string image;                       // --image FILE
    std::vector<std::string> arguments;      // [BACKUP PATH] then the command's own
    std::optional<std::string> partition;    // --partition N, or VG/LV
    std::optional<uint64_t> node;            // --node N
    bool recursive = false;
    bool longListing = false;
    bool bodyFile = false;                   // --bodyfile: timeline lines in The Sleuth Kit's body format
    std::string prefix;                      // --prefix: before every path of the body file
    std::string hash;                        // --hash md5,sha1,sha256
    std::string match;                       // --match LIST
    std::string output;                      // -o DEST
    bool csv = false;                        // disk ls --csv
    std::string name;                        // disk find --name PATTERN
};

class DiskSource {
public:
    explicit DiskSource(const GlobalOptions& options) : options_(options) {}

    // Opens the image, or the backup and its stored file from the first two
    // arguments; the rest of the arguments are the command's. False with the
    // error line printed.
    bool Open(const DiskOptions& disk);
    const ByteSource& Disk() const;
    // "raw", or the virtual-disk format the file wraps its disk in ("VHDX").
    const std::string& Wrapper() const { return wrapped_.wrapper(); }
    // "VHDX file, over /disks/base.vhdx": the wrapper and the files a differencing disk is read over.
    std::string WrapperDescription() const { return wrapped_.description(); }
    // The files a differencing disk is read over, nearest first.
    const std::vector<std::string>& Parents() const { return wrapped_.parents(); }
    // "disk.img" or "backup.vbk:/disks/disk0.img", for messages.
    const std::string& Name() const { return name_; }
    // The arguments after the source's own.
    const std::vector<std::string>& Rest() const { return rest_; }
    // The file the source reads (the image or the container), which no output may be.
    const std::string& InputFile() const { return inputFile_; }
    // True when `path` is a file the source reads: the image, the container,
    // or any container of a restore point's chain.
    bool ReadsFile(const std::string& path) const;

    // Reads the table and mounts partition `which`: an index as `disk
    // partitions` lists it, or a logical volume's name "vg/lv". Prints the
    // error line and returns null when either fails. Table problems are
    // printed as warnings.
    std::unique_ptr<PartitionVolume> Mount(const std::string& which);
    // The disks stored beside this one (its folder's other stored files, or
    // its machine's at the point), where its volume groups may continue;
    // null for a local image.
    std::shared_ptr<LvmPeerDisks> Peers() const { return peers_; }

private:
    bool openStoredFile(const std::string& backup, const std::string& path);
    // Opens the disk inside the file; a differencing disk's parent is looked
    // for beside a local image, or among the stored files of the backup.
    bool unwrap(const DiskOptions& disk);
    void findPeers(const std::string& path);

    GlobalOptions options_;
    std::unique_ptr<CliSession> session_;
    StoredFileReader reader_;
    std::unique_ptr<PointSession> point_;   // --point: the stored file at a restore point
    WrappedDisk wrapped_;                   // the disk inside the file, when the file wraps one
    std::string name_;
    std::string inputFile_;
    std::string parentKey_;                 // the file's path, where its parent is looked for
    std::vector<std::string> rest_;
    std::shared_ptr<LvmPeerDisks> peers_;
};

// A mounted partition and the node a command names.
struct PartitionNode {
    std::unique_ptr<PartitionVolume> volume;
    std::unique_ptr<NodeTree> tree;
    NodeTree::Found found;
};
// Mounts --partition N of the open source and finds the node: --node N, or
// PATH, the one argument after the source's own (slash-separated from the
// partition's root; the root when it may be left out). False with the error
// line printed.
bool OpenPartitionNode(DiskSource& source, const DiskOptions& disk, bool pathRequired, PartitionNode& opened);

// The exit status a read problem calls for: 0 for none, kExitIncomplete for
// data the source does not hold, kExitDamaged for the rest.
int ExitStatusFor(ReadProblem problem);

// The listing's table problems on standard error, one warning line each.
void PrintTableProblems(const DiskSource& source, const PartitionVolume& volume);

} // namespace orvane::cli
