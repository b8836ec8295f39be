/*
 * Finds programs by searching PATH and then the sbin folders, and runs one through popen under
 * coreutils' timeout. The program's input comes from a scratch file and its whole standard output
 * is collected. RunProgram looks up args[0] once to turn away a missing program, and again to put
 * its full path into the shell command.
 */
#include "ExternalTool.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "ShellQuoted.h"
#include "TempDir.h"

namespace orvane::testing {

namespace {

std::string locate(const std::string& name)
{
    // A name that holds a slash is taken as a path and only checked for execute permission; it is
    // never searched for.
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // These folders go after PATH, so a program found in PATH wins over one in them.
    path += ":/sbin:/usr/sbin:/usr/local/sbin";
    size_t start = 0;
    while (start <= path.size()) {
        // When no colon is left, the end of the string counts as one, so the last entry is still
        // read and the loop then ends. An empty entry, where colon equals start, is skipped.
        const size_t colon = std::min(path.find(':', start), path.size());
        const std::string candidate = path.substr(start, colon - start) + "/" + name;
        if (colon > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = colon + 1;
    }
    return {};
}

} // namespace

bool HaveProgram(const std::string& name)
{
    return !locate(name).empty();
}

ToolOutput RunProgram(const std::vector<std::string>& args, const std::string& input, int timeoutSeconds)
{
    ToolOutput result;
    if (args.empty() || locate(args[0]).empty())
        return result;
    TempDir scratch;
    const std::string inputPath = scratch.file("input");
    // Input goes through a file because popen is opened for reading only.
    std::ofstream(inputPath, std::ios::binary) << input;
    std::string command = "timeout -k 5 " + std::to_string(timeoutSeconds) + " " + ShellQuoted(locate(args[0]));
    for (size_t i = 1; i < args.size(); ++i)
        command += " " + ShellQuoted(args[i]);
    command += " <" + ShellQuoted(inputPath) + " 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 65536> buffer;
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), got);
    const int raw = ::pclose(pipe);
    // timeout exits with 124 when it stopped the program and with 137 when it needed its -k 5
    // kill. Those codes, and a death by signal, all become -1.
    result.status = WIFEXITED(raw) && WEXITSTATUS(raw) != 124 && WEXITSTATUS(raw) != 137 ? WEXITSTATUS(raw) : -1;
    return result;
}

} // namespace orvane::testing
