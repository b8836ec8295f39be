#pragma once
// `orvane-cli mount` run by a test: started as a child process in the
// foreground, waited for until the mount shows in /proc/self/mountinfo, and
// always unmounted (fusermount3 -u -z) and reaped at the end. Every wait is
// bounded. A sanitizer's report on its standard error fails the test, so
// that a sanitizer build of the mount fails on what it finds.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "MountInfo.h"

namespace orvane::testing {

// True when `path` is a mount point of an orvane mount.
inline bool IsOrvaneMount(const std::string& path)
{
    const std::optional<MountInfo> mount = MountInfo::Find(path);
    return mount && mount->type == "fuse.orvane";
}

// "" when this process can mount FUSE file systems, else why not.
inline std::string FuseUnavailable()
{
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return "/dev/fuse is missing or cannot be opened: FUSE mounts are not tested here";
    ::close(fd);
    if (::access("/usr/bin/fusermount3", X_OK) != 0 && ::access("/bin/fusermount3", X_OK) != 0)
        return "fusermount3 (package fuse3) is not installed: FUSE mounts are not tested here";
    return "";
}

class MountProcess {
public:
    // Runs orvane-cli --work-dir WORK mount BACKUP POINT --foreground [extra],
    // its standard error into `errFile`.
    MountProcess(const std::string& work, const std::string& backup, const std::string& point,
                 const std::string& errFile, const std::vector<std::string>& extra = {})
        : point_(point), errFile_(errFile)
    {
        std::vector<std::string> args = {ORVANE_CLI_PATH, "--work-dir", work, "mount", backup, point, "--foreground"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, 2);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~MountProcess()
    {
        Unmount();
        if (pid_ > 0 && !Wait(std::chrono::seconds(20))) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        const std::string log = Log();
        if (HasSanitizerReport(log))
            ADD_FAILURE() << "the mount's standard error holds a sanitizer report:\n" << log;
    }

    // True when `log` holds a report of AddressSanitizer, LeakSanitizer or
    // UndefinedBehaviorSanitizer.
    static bool HasSanitizerReport(const std::string& log)
    {
        for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "SUMMARY: AddressSanitizer",
                                 "SUMMARY: UndefinedBehaviorSanitizer", ": runtime error: "})
            if (log.find(mark) != std::string::npos)
                return true;
        return false;
    }

    // True once the mount is there; false when the process ended first or 30 s passed.
    bool Ready()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (IsOrvaneMount(point_))
                return true;
            if (Wait(std::chrono::milliseconds(0)))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void Unmount() const
    {
        if (IsOrvaneMount(point_))
            std::system(("timeout 20 fusermount3 -u -z '" + point_ + "' 2>/dev/null").c_str());
    }
    // True when the process ended within `limit`; its exit status is then in Status().
    bool Wait(std::chrono::milliseconds limit)
    {
        if (pid_ <= 0)
            return true;
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int raw = 0;
            if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                pid_ = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void Signal(int signal) const
    {
        if (pid_ > 0)
            ::kill(pid_, signal);
    }
    int Status() const { return status_; }
    std::string Log() const
    {
        std::ifstream in(errFile_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string point_, errFile_;
    pid_t pid_ = -1;
    int status_ = -1;
};

} // namespace orvane::testing
