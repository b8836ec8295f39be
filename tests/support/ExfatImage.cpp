/*
 * Makes exFAT images for tests by driving external tools through RunTool. WhyNoExfatImages checks
 * for root, the three tools and /dev/fuse. MakeExfatImage formats a file and attaches it to a loop
 * device, then mounts it through FUSE and lets the caller fill the mounted folder before undoing
 * each step.
 */
#include "ExfatImage.h"

#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "ExtImage.h"
#include "ShellQuoted.h"

namespace orvane::testing {

std::string WhyNoExfatImages()
{
    if (::geteuid() != 0)
        return "filling an exFAT image needs root (a loop device and a FUSE mount)";
    for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup"})
        if (!ToolAvailable(tool))
            return std::string(tool) + " is needed to make exFAT images (exfatprogs, exfat-fuse, mount)";
    if (!std::filesystem::exists("/dev/fuse"))
        return "/dev/fuse is missing";
    return {};
}

std::string MakeExfatImage(const std::string& image, const std::string& size,
                           const std::function<void(const std::string&)>& fill)
{
    const ToolRun made = RunTool("rm -f " + ShellQuoted(image) + " && truncate -s " + size + " " + ShellQuoted(image)
                                 + " && mkfs.exfat " + ShellQuoted(image));
    if (made.status != 0)
        return "mkfs.exfat failed: " + made.output;
    const ToolRun attached = RunTool("losetup -f --show " + ShellQuoted(image));
    if (attached.status != 0)
        return "losetup failed: " + attached.output;
    // losetup --show prints the device path; only its first line is kept.
    const std::string device = attached.output.substr(0, attached.output.find('\n'));
    const std::string mounted = image + ".mnt";
    std::filesystem::create_directories(mounted);
    std::string why;
    const ToolRun mount = RunTool("mount.exfat-fuse " + ShellQuoted(device) + " " + ShellQuoted(mounted));
    if (mount.status != 0) {
        why = "mount.exfat-fuse failed: " + mount.output;
    } else {
        try {
            fill(mounted);
        } catch (const std::exception& failed) {
            why = std::string("filling the image failed: ") + failed.what();
        }
        // Data is flushed before unmounting. A failed unmount is reported only if nothing failed
        // earlier, and once attached the device is detached whatever happened. A failure to remove
        // the mount folder is ignored.
        RunTool("sync");
        const ToolRun unmount = RunTool("umount " + ShellQuoted(mounted));
        if (unmount.status != 0 && why.empty())
            why = "umount failed: " + unmount.output;
    }
    RunTool("losetup -d " + ShellQuoted(device));
    std::error_code ignored;
    std::filesystem::remove(mounted, ignored);
    return why;
}

} // namespace orvane::testing
