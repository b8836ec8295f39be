#pragma once
// One container opened for a command: the global options, the storage facade
// and the opening sequence's own log lines.

#include <string>
#include <vector>

#include "BackupStorage.h"
#include "BackupTree.h"
#include "BlockCheck.h"
#include "OpeningSequence.h"
#include "UserCacheFolder.h"

namespace orvane::cli {

struct GlobalOptions {
    // The folder in which work folders are made.
    std::string workDir = UserCacheFolder::Default();
    bool trace = false;
    bool json = false;
    // How the commands that read block data check each block (--verify, --no-verify).
    BlockCheck check = BlockCheck::Default;
    // --point N or latest: BACKUP is a backup set (a folder or a file, and
    // the --with files), read as it stood at that restore point.
    std::string point;
    std::vector<std::string> pointFiles;
};

class CliSession {
public:
    explicit CliSession(const GlobalOptions& options);

    // Runs the opening sequence. On failure prints a one-line error to standard
    // error and returns false; the log lines stay available either way. A
    // container whose metadata cannot be read opens through the rebuild of its
    // finished scan when the work folder holds one.
    bool Open(const std::string& path);
    // Runs the opening sequence but asks only that the file opens: a container
    // whose metadata cannot be read (Volume Error Bad Snapshot Data) is what a
    // whole-file scan is for. False with the error line printed when the file
    // or its work folder location cannot be used.
    bool OpenFile(const std::string& path);
    // Open for a command that reads blocks: an encrypted backup is refused
    // with kEncryptedBackupText on standard error.
    bool OpenForData(const std::string& path);
    // Open for a command that lists metadata: refused when the backup's
    // metadata banks are encrypted.
    bool OpenForListing(const std::string& path);
    // OpenForData, then the stored file at `itemPath`; false with the error line printed.
    bool OpenStoredFile(const std::string& path, const std::string& itemPath, DirItemRecord& item);

    BackupStorage& Storage() { return storage_; }
    const std::vector<std::string>& Log() const { return log_; }
    const OpeningResult& Result() const { return result_; }
    const std::vector<DirItemRecord>& RootItems() const { return rootItems_; }
    // Open went through the rebuild; with a virtual root the root lists lost files.
    bool Rebuilt() const { return rebuilt_; }
    bool VirtualRoot() const { return virtualRoot_; }
    // The backup's folders, rooted at the virtual root after a rebuild that found no root folder.
    BackupTree Tree();
    const std::string& Path() const { return path_; }
    const GlobalOptions& Options() const { return options_; }

private:
    // The opening sequence and its warnings; false when the work root cannot be made.
    bool runOpening(const std::string& path);
    // Rebuilds from the finished scan in the work folder: false when there is
    // none or it rebuilds nothing.
    bool openThroughFinishedScan();
    // True, with the error line printed, when `refused`.
    bool refuseEncrypted(bool refused) const;

    GlobalOptions options_;
    BackupStorage storage_;
    std::string path_;
    std::vector<std::string> log_;
    std::vector<DirItemRecord> rootItems_;
    OpeningResult result_;
    bool rebuilt_ = false;
    bool virtualRoot_ = false;
};

// "orvane-cli: <text>" on standard error.
void PrintError(const std::string& text);

// The container is never written: true (with the error line printed) when
// `output` is the container itself.
bool RefuseContainerAsOutput(const std::string& backup, const std::string& output);

} // namespace orvane::cli
