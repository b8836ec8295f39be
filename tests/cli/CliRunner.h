#pragma once
// Runs the real orvane-cli binary with a work folder of the test's own and
// collects its exit status, standard output and standard error.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

struct CommandResult {
    int status = -1;
    std::string out, err;
};

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string quoted(const std::string& arg)
{
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline int lineCount(const std::string& text)
{
    return int(std::count(text.begin(), text.end(), '\n'));
}

// `scratch` holds the work folder and the captured output files.
inline CommandResult RunCli(const std::string& scratch, const std::vector<std::string>& args)
{
    std::string command = std::string("timeout 120 ") + ORVANE_CLI_PATH + " --work-dir " + quoted(scratch + "/work");
    for (const auto& a : args)
        command += " " + quoted(a);
    command += " >" + quoted(scratch + "/out.txt") + " 2>" + quoted(scratch + "/err.txt");
    CommandResult result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(scratch + "/out.txt");
    result.err = slurp(scratch + "/err.txt");
    return result;
}
