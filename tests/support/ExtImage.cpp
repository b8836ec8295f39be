/*
 * Runs shell tools for tests and writes their inputs. RunTool is the single path to the shell,
 * used by ToolAvailable, MakeExtImage and DebugfsListing. The file writers build the folder tree
 * that mke2fs -d copies into an image.
 */
#include "ExtImage.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::testing {

namespace fs = std::filesystem;

ToolRun RunTool(const std::string& command, int timeoutSeconds)
{
    // Output goes to a temporary file named after the process id, which is read back and then
    // removed. A command killed by a signal gets status -1, and one cut off by timeout gets
    // timeout's 124.
    const fs::path output = fs::temp_directory_path() / ("orvane-tool-" + std::to_string(::getpid()) + ".txt");
    const std::string line = "timeout " + std::to_string(timeoutSeconds) + " sh -c " + ShellQuoted(command) + " >"
                             + ShellQuoted(output.string()) + " 2>&1";
    const int raw = std::system(line.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    std::error_code ignored;
    fs::remove(output, ignored);
    return run;
}

bool ToolAvailable(const std::string& name)
{
    return RunTool("command -v " + ShellQuoted(name), 10).status == 0;
}

void WriteTreeFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void WriteSparseTreeFile(const std::string& path, uint64_t size,
                         const std::vector<std::pair<uint64_t, std::string>>& pieces)
{
    // The file is created empty and the pieces are written at their offsets, leaving gaps
    // unwritten. resize_file then sets the length, leaving a tail hole or cutting pieces that
    // reach past `size`.
    WriteTreeFile(path, "");
    {
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        for (const auto& [offset, bytes] : pieces) {
            out.seekp(std::streamoff(offset));
            out.write(bytes.data(), std::streamsize(bytes.size()));
        }
        if (!out)
            throw std::runtime_error("cannot write " + path);
    }
    fs::resize_file(path, size);
}

std::string MakeExtImage(const std::string& tree, const std::string& image, const ExtImageOptions& options)
{
    // The type and size go in unquoted, while each extra argument is quoted on its own.
    std::string command = "mke2fs -q -F -t " + options.type + " -d " + ShellQuoted(tree) + " -b "
                          + std::to_string(options.blockSize);
    for (const std::string& argument : options.extraArguments)
        command += " " + ShellQuoted(argument);
    command += " " + ShellQuoted(image) + " " + options.size;
    const ToolRun run = RunTool(command);
    return run.status == 0 ? std::string() : "mke2fs failed (" + std::to_string(run.status) + "): " + run.output;
}

// Lines of `ls -p` look like "/12/100644/0/0/name/3/": inode, mode, owner,
// group, name, size.
std::map<std::string, DebugfsEntry> DebugfsListing(const std::string& image, const std::string& folder)
{
    const ToolRun run = RunTool("debugfs -R " + ShellQuoted("ls -p \"" + folder + "\"") + " " + ShellQuoted(image) + " 2>/dev/null");
    std::map<std::string, DebugfsEntry> entries;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '/'))
            fields.push_back(field);
        // The line's leading '/' yields an empty first field, so "/12/100644/0/0/name/3/" splits
        // into 7 fields with the name at index 5. The mode is parsed as octal, an empty size
        // counts as 0, and a repeated name keeps its last line.
        if (fields.size() < 7 || fields[5] == "." || fields[5] == "..")
            continue;
        entries[fields[5]] = {std::stoull(fields[1]), uint32_t(std::stoul(fields[2], nullptr, 8)),
                              fields[6].empty() ? 0 : std::stoull(fields[6])};
    }
    return entries;
}

} // namespace orvane::testing
