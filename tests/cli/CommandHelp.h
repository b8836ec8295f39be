#pragma once
// What orvane-cli's --help says, command by command: the options and the
// subcommands each level prints, walked down from the program itself. The
// manual page and the shell completion are held against it.

#include <string>
#include <vector>

namespace orvane::testing {

struct CommandHelp {
    std::vector<std::string> path;          // {} for the program, {"disk", "ls"} for `disk ls`
    std::vector<std::string> options;       // every name printed: "-o", "--output", "--help" ...
    std::vector<std::string> subcommands;   // the names listed under Subcommands

    std::string name() const;               // "disk ls"; "" for the program
};

// Reads the options and subcommands out of one CLI11 help text.
CommandHelp ParseCommandHelp(const std::string& helpText);

// Runs `program [path...] --help` for the program and every subcommand below
// it, parents first. An empty list when a help could not be had.
std::vector<CommandHelp> WalkCommandHelp(const std::string& program);

} // namespace orvane::testing
