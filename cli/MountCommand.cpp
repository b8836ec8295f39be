// mount: the backup's files, its disks and their partitions as a read-only
// FUSE file system; with --point, those of a restore point of a backup set,
// each file read over the point's chain. Everything that can go wrong before the mount is ready
// (the mount point, /dev/fuse, the backup) is said on standard error with
// exit status 1; after that the process serves the mount, in the background
// unless --foreground, and its log lines go to the --log file, else to
// standard error in the foreground and to the system log (syslog,
// "orvane-cli") in the background.

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "BackupMount.h"
#include "Commands.h"
#include "FuseFileSystem.h"
#include "PointSession.h"
#include "Progress.h"

namespace orvane::cli {

namespace {

// Where the mount's log lines go: the file --log names; else standard error
// until the process leaves the terminal, the system log after.
class MountLog {
public:
    ~MountLog()
    {
        if (file_)
            std::fclose(file_);
    }
    // False with the error line printed when the file cannot be opened.
    bool OpenFile(const std::string& path)
    {
        file_ = std::fopen(path.c_str(), "ae");
        if (!file_)
            PrintError("cannot write the log " + path + ": " + std::strerror(errno));
        return file_ != nullptr;
    }
    void Line(const std::string& text) const
    {
        if (file_) {
            std::fprintf(file_, "%s\n", text.c_str());
            std::fflush(file_);
        } else if (toSyslog_) {
            syslog(LOG_WARNING, "%s", text.c_str());
        } else {
            PrintError(text);
        }
    }
    void UseSyslog()
    {
        openlog("orvane-cli", LOG_PID, LOG_USER);
        toSyslog_ = true;
    }

private:
    std::FILE* file_ = nullptr;
    std::atomic<bool> toSyslog_{false};
};

// "" when `path` is an empty folder, else why it cannot be a mount point.
std::string mountPointProblem(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return path + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return path + ": is not a folder; mount on an empty folder";
    DIR* folder = ::opendir(path.c_str());
    if (!folder)
        return path + ": " + std::strerror(errno);
    bool empty = true;
    while (const dirent* entry = ::readdir(folder))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    ::closedir(folder);
    return empty ? "" : path + ": is not an empty folder; mount on an empty folder";
}

// "" when this process may open the FUSE device, else why not.
std::string fuseDeviceProblem()
{
    const char* device = "/dev/fuse";
    struct stat st {};
    if (::stat(device, &st) != 0)
        return std::string(device) + " is missing: FUSE is not available here (load the fuse module)";
    const int fd = ::open(device, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::string("cannot open ") + device + ": " + std::strerror(errno)
            + (errno == EACCES || errno == EPERM ? " (no permission to use FUSE)" : "");
    ::close(fd);
    return "";
}

} // namespace

int RunMount(const GlobalOptions& global, const MountOptions& mount)
{
    for (const std::string& problem : {mountPointProblem(mount.mountPoint), fuseDeviceProblem()})
        if (!problem.empty()) {
            PrintError(problem);
            return kExitFailure;
        }
    GlobalOptions options = global;
    // The background process works from "/": its paths must not depend on where it started.
    options.workDir = std::filesystem::absolute(options.workDir).string();
    for (std::string& file : options.pointFiles)
        file = std::filesystem::absolute(file).string();
    const std::string mountPoint = std::filesystem::absolute(mount.mountPoint).string();
    const std::string container = std::filesystem::absolute(mount.backup).string();
    MountLog log;
    if (!mount.logFile.empty() && !log.OpenFile(mount.logFile))
        return kExitFailure;
    CliSession session(options);
    PointSession pointSession(options);
    const bool atPoint = !options.point.empty();
    if (atPoint ? !pointSession.Find(container) : !session.OpenForData(container))
        return kExitFailure;
    struct stat times {};
    ::stat((atPoint ? pointSession.PointFile() : container).c_str(), &times);

    BackupMountOptions mountOptions;
    mountOptions.check = options.check;
    mountOptions.cacheBytes = mount.cacheMiB << 20;
    mountOptions.modified = times.st_mtim;
    mountOptions.accessed = times.st_atim;
    mountOptions.changed = times.st_ctim;
    mountOptions.log = [&log](const std::string& line) { log.Line(line); };
    if (atPoint)
        mountOptions.openFile = [&pointSession](const std::string& path, ReadResult& problem) {
            std::string error;
            std::unique_ptr<BlockSource> opened = pointSession.OpenFile(path, error);
            if (!opened)
                problem = ReadResult::Failed(ReadProblem::Unreadable, error);
            return opened;
        };
    BackupMount backup(atPoint ? pointSession.PointStorage() : session.Storage(),
                       atPoint ? BackupTree(pointSession.PointStorage()) : session.Tree(), mountOptions);
    {
        ProgressLine progress("mount (block lists)");
        TaskContext task = progress.Task(options.trace);
        backup.Build(task);
    }

    FuseFileSystem fileSystem(backup.Tree());
    FuseFileSystem::Options fuse;
    fuse.mountPoint = mountPoint;
    fuse.fileSystemName = "orvane:" + std::filesystem::path(mount.backup).filename().string();
    fuse.allowOther = mount.allowOther;
    fuse.pageCache = mount.pageCache;
    fuse.sizeBytes = backup.StoredBytes();
    std::string error;
    if (!fileSystem.Mount(fuse, error)) {
        PrintError(error);
        return kExitFailure;
    }
    if (!mount.foreground) {
        // The parent exits 0 once the child is ready; the child's output goes to /dev/null.
        if (!FuseFileSystem::GoToBackground()) {
            PrintError("cannot go to the background");
            return kExitFailure;
        }
        if (mount.logFile.empty())
            log.UseSyslog();
    }
    backup.EnableReadAhead();
    const int served = fileSystem.Serve();
    if (served != 0) {
        log.Line("the FUSE session ended: " + std::string(std::strerror(-served)));
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace orvane::cli
