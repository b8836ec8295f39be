/*
 * Runs shell commands under a timeout and builds NTFS test images with them. NtfsToolsMissing
 * checks for the tools and /dev/fuse. The constructor truncates, formats and mounts, stopping at
 * the first failure with error_ set. unmount, which the destructor also calls, retries a busy
 * mount, waits until no process holds the image, and falls back to a lazy unmount. SleuthkitNode
 * reads a record number from ifind's output.
 */
#include "NtfsImage.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::testing {

namespace {

// `command -v` exits 0 only when the tool is found.
bool OnPath(const std::string& tool) { return RunShell("command -v " + tool + " >/dev/null 2>&1", 10) == 0; }

} // namespace

int RunShell(const std::string& command, int seconds)
{
    // The whole command is one quoted argument to sh -c, so its pipes and redirections run inside
    // the time bound; -k 5 sends SIGKILL 5 seconds after the first signal if the command is still
    // running.
    const std::string bounded = "timeout -k 5 " + std::to_string(seconds) + " sh -c " + ShellQuoted(command);
    const int raw = std::system(bounded.c_str());
    // A shell ended by a signal gives -1; a command that timed out returns timeout's own exit
    // status.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string ShellOutput(const std::string& command, int seconds)
{
    const std::string bounded = "timeout -k 5 " + std::to_string(seconds) + " sh -c " + ShellQuoted(command);
    FILE* pipe = ::popen(bounded.c_str(), "r");
    if (!pipe)
        return {};
    std::string output;
    std::array<char, 4096> buffer;
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), got);
    // Any nonzero status from pclose, a timeout included, throws away the output already read.
    return ::pclose(pipe) == 0 ? output : std::string();
}

std::string NtfsToolsMissing()
{
    for (const char* tool : {"mkntfs", "ntfs-3g", "umount"})
        if (!OnPath(tool))
            return std::string(tool) + " is not installed";
    // A FUSE mount needs to read and write /dev/fuse.
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return "/dev/fuse is not there or not usable";
    return {};
}

NtfsImage::NtfsImage(std::string image, std::string mountPoint, int mebibytes, const std::string& mkntfsOptions,
                     const std::string& mountOptions)
    : image_(std::move(image)), mountPoint_(std::move(mountPoint))
{
    std::error_code ignored;
    std::filesystem::create_directories(mountPoint_, ignored);
    const std::string quotedImage = ShellQuoted(image_);
    if (RunShell("truncate -s " + std::to_string(mebibytes) + "M " + quotedImage) != 0) {
        error_ = "truncate could not make " + image_;
        return;
    }
    // -F lets mkntfs format a plain file, -f skips zeroing, and -q quiets it.
    if (RunShell("mkntfs -F -f -q " + mkntfsOptions + " " + quotedImage + " >/dev/null 2>&1", 120) != 0) {
        error_ = "mkntfs could not format " + image_;
        return;
    }
    const std::string options = mountOptions.empty() ? "" : " -o " + mountOptions;
    if (RunShell("ntfs-3g" + options + " " + quotedImage + " " + ShellQuoted(mountPoint_) + " >/dev/null 2>&1", 30) != 0) {
        error_ = "ntfs-3g could not mount " + image_;
        return;
    }
    // mounted_ is set only after a successful mount, so unmount does nothing after a failed
    // constructor.
    mounted_ = true;
}

NtfsImage::~NtfsImage() { unmount(); }

bool NtfsImage::unmount()
{
    if (!mounted_)
        return true;
    // ntfs-3g writes everything back before its process ends; a busy mount is retried briefly.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Up to 10 tries, 200 ms apart.
        if (RunShell("umount " + ShellQuoted(mountPoint_) + " 2>/dev/null", 30) == 0) {
            mounted_ = false;
            // The FUSE process may still be closing the image: wait until no process holds it (bounded).
            RunShell("for i in $(seq 50); do fuser " + ShellQuoted(image_) + " >/dev/null 2>&1 || exit 0; sleep 0.1; done",
                     15);
            return true;
        }
        ::usleep(200 * 1000);
    }
    // A lazy unmount detaches the mount point anyway, so mounted_ is cleared; the false return and
    // error_ still tell that the image may be incomplete.
    RunShell("umount -l " + ShellQuoted(mountPoint_) + " 2>/dev/null", 30);
    mounted_ = false;
    error_ = "could not unmount " + mountPoint_;
    return false;
}

int64_t SleuthkitNode(const std::string& image, const std::string& path)
{
    const std::string output = ShellOutput("ifind -n " + ShellQuoted(path) + " " + ShellQuoted(image) + " 2>/dev/null", 60);
    char* end = nullptr;
    const long long number = std::strtoll(output.c_str(), &end, 10);
    // Empty output, as on a failure, leaves `end` at the start and gives -1, as does a negative
    // number.
    return end != output.c_str() && number >= 0 ? number : -1;
}

} // namespace orvane::testing
