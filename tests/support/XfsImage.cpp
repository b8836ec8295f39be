#include "XfsImage.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ExtImage.h"
#include "ShellQuoted.h"

namespace orvane::testing {

namespace fs = std::filesystem;

namespace {

void describeFolder(const fs::path& folder, std::ostringstream& out)
{
    std::vector<fs::path> children;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        children.push_back(entry.path());
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) {
        const std::string name = child.filename().string();
        const fs::file_status status = fs::symlink_status(child);
        if (fs::is_symlink(status)) {
            out << name << " l--777 0 0 " << fs::read_symlink(child).string() << "\n";
        } else if (fs::is_directory(status)) {
            out << name << " d--755 0 0\n";
            describeFolder(child, out);
            out << "$\n";
        } else if (fs::is_regular_file(status)) {
            out << name << " ---644 0 0 " << fs::absolute(child).string() << "\n";
        }
    }
}

} // namespace

std::string XfsPrototype(const std::string& tree)
{
    std::ostringstream out;
    out << "orvane\n0 0\nd--755 0 0\n";
    describeFolder(tree, out);
    out << "$\n";
    return out.str();
}

std::string MakeXfsImage(const std::string& tree, const std::string& image, const XfsImageOptions& options)
{
    const std::string proto = image + ".proto";
    {
        std::ofstream out(proto, std::ios::trunc);
        out << XfsPrototype(tree);
        if (!out)
            return "cannot write " + proto;
    }
    std::string command = "rm -f " + ShellQuoted(image) + " && truncate -s " + options.size + " " + ShellQuoted(image)
                          + " && TEST_DIR=/tmp TEST_DEV=" + ShellQuoted(image) + " QA_CHECK_FS=1 mkfs.xfs -q -f -m crc="
                          + (options.checksums ? "1" : "0");
    for (const std::string& argument : options.extraArguments)
        command += " " + ShellQuoted(argument);
    command += " -p " + ShellQuoted(proto) + " " + ShellQuoted(image);
    const ToolRun run = RunTool(command);
    return run.status == 0 ? std::string() : "mkfs.xfs failed (" + std::to_string(run.status) + "): " + run.output;
}

std::string XfsDb(const std::string& image, const std::vector<std::string>& commands, bool expert, bool& ok)
{
    std::string line = std::string("xfs_db ") + (expert ? "-x" : "-r");
    for (const std::string& command : commands)
        line += " -c " + ShellQuoted(command);
    const ToolRun run = RunTool(line + " " + ShellQuoted(image));
    ok = run.status == 0;
    return ok ? run.output : std::string();
}

// Lines look like "12   131   regular   0x00000061   1 a (good)": offset,
// inode, type, hash, name length, name.
std::map<std::string, XfsDbEntry> XfsDbListing(const std::string& image, const std::string& folder)
{
    bool ok = false;
    const std::string output = XfsDb(image, {"ls " + folder}, false, ok);
    std::map<std::string, XfsDbEntry> entries;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string offset, inode, type, hash;
        size_t nameLength = 0;
        if (!(fields >> offset >> inode >> type >> hash >> nameLength) || hash.rfind("0x", 0) != 0)
            continue;
        fields.get();   // the space before the name
        std::string name(nameLength, '\0');
        fields.read(&name[0], std::streamsize(nameLength));
        if (!fields || name == "." || name == "..")
            continue;
        entries[name] = {std::stoull(inode), type};
    }
    return entries;
}

} // namespace orvane::testing
