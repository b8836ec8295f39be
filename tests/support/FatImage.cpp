/*
 * Builds FAT images for tests without mounting them. truncate sizes a new file, mkfs.vfat formats
 * it, and mtools commands copy files in or delete them. Each function returns an empty string when
 * it worked, and otherwise the command that failed with its status and output.
 */
#include "FatImage.h"

#include "ExtImage.h"
#include "ShellQuoted.h"

namespace orvane::testing {

namespace {

// mtools refuses images whose geometry does not look like a floppy's or a
// hard disk's unless told not to check.
std::string mtools(const std::string& command)
{
    const ToolRun run = RunTool("MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 " + command);
    return run.status == 0 ? std::string() : command + " failed (" + std::to_string(run.status) + "): " + run.output;
}

} // namespace

bool CanMakeFatImages()
{
    return ToolAvailable("mkfs.vfat") && ToolAvailable("mcopy");
}

std::string MakeFatImage(const std::string& image, const FatImageOptions& options)
{
    // Removing the file first means truncate starts from an empty file, so nothing from an earlier
    // image is left inside the new one.
    const ToolRun size = RunTool("rm -f " + ShellQuoted(image) + " && truncate -s " + options.size + " " + ShellQuoted(image));
    if (size.status != 0)
        return "cannot make " + image + ": " + size.output;
    std::string command = "mkfs.vfat -F " + std::to_string(options.width) + " -S " + std::to_string(options.sectorSize);
    // Zero leaves -s out, so mkfs.vfat chooses the cluster size itself.
    if (options.sectorsPerCluster != 0)
        command += " -s " + std::to_string(options.sectorsPerCluster);
    const ToolRun run = RunTool(command + " " + ShellQuoted(image));
    return run.status == 0 ? std::string() : "mkfs.vfat failed (" + std::to_string(run.status) + "): " + run.output;
}

std::string CopyTreeIntoFat(const std::string& image, const std::string& tree)
{
    // The cd makes the shell expand * inside the tree, so the tree's entries land at the image
    // root rather than under a folder named after the tree. The shell's * does not match names
    // that start with a dot.
    return mtools("cd " + ShellQuoted(tree) + " && mcopy -s -Q -i " + ShellQuoted(image) + " * ::/");
}

std::string CopyFileIntoFat(const std::string& image, const std::string& file, const std::string& path)
{
    return mtools("mcopy -Q -i " + ShellQuoted(image) + " " + ShellQuoted(file) + " " + ShellQuoted("::/" + path));
}

std::string DeleteFromFat(const std::string& image, const std::string& path)
{
    return mtools("mdel -i " + ShellQuoted(image) + " " + ShellQuoted("::/" + path));
}

} // namespace orvane::testing
