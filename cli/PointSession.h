#pragma once
// A stored file as it stood at a restore point, for the commands that take
// --point: the backup set (BACKUP, a folder or a file, and the --with files)
// is read, the point found and the file opened over its chain. Opening
// prints its own error line; the chain's missing pieces are said as
// warnings on standard error.

#include <memory>
#include <string>
#include <vector>

#include "BackupSet.h"
#include "CliSession.h"
#include "PointFileSource.h"

namespace orvane::cli {

class PointSession {
public:
    explicit PointSession(const GlobalOptions& options) : options_(options) {}

    // Reads the set and finds the point; false with the error line printed.
    bool Find(const std::string& backup);
    // Find, then opens the stored file at `path`; false with the error line printed.
    bool Open(const std::string& backup, const std::string& path);

    // Opens stored file `path` at the point as a source of its own, checked
    // as the options ask; null with `error`. For one session reading many files.
    std::unique_ptr<PointFileSource> OpenFile(const std::string& path, std::string& error) const;
    // The point's own container: its folders are the point's.
    BackupStorage& PointStorage() const { return *set_->Storage(point_->entry); }

    PointFileSource& Source() { return source_; }
    const RestorePoint& Point() const { return *point_; }
    const BackupSet& Set() const { return *set_; }
    // "set/ (point 3):/disks/disk0.img", for messages.
    const std::string& Name() const { return name_; }
    // "point 3 (backup.vib)".
    std::string PointText() const;
    // The containers the point reads, which no output may be: true (with the
    // error line printed) when `output` is one of them.
    bool RefuseAsOutput(const std::string& output) const;
    // True when `path` is one of the containers the point reads.
    bool Reads(const std::string& path) const;
    // The newest container the point reads.
    const std::string& PointFile() const;

private:
    GlobalOptions options_;
    std::unique_ptr<BackupSet> set_;
    const RestorePoint* point_ = nullptr;
    PointFileSource source_;
    std::string name_;
};

// The set's paths: BACKUP, then the --with files.
std::vector<std::string> SetPaths(const GlobalOptions& options, const std::string& backup);

} // namespace orvane::cli
