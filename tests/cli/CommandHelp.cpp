#include "CommandHelp.h"

#include <regex>
#include <sstream>

#include "ExternalTool.h"

namespace orvane::testing {

std::string CommandHelp::name() const
{
    std::string joined;
    for (const std::string& word : path)
        joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

// CLI11 prints a heading ("Options:", "Subcommands:") at the start of a line,
// then one entry a line indented by two spaces; a description too long for
// its column continues on a line indented further.
CommandHelp ParseCommandHelp(const std::string& helpText)
{
    static const std::regex heading(R"(^(\S.*):\s*$)");
    static const std::regex optionLine(R"(^  (-[^ ]+))");
    static const std::regex subcommandLine(R"(^  ([a-z][a-z0-9-]*)( |$))");
    CommandHelp help;
    std::istringstream lines(helpText);
    std::string line, section;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, heading)) {
            section = match[1];
        } else if (section == "Subcommands" && std::regex_search(line, match, subcommandLine)) {
            help.subcommands.push_back(match[1]);
        } else if (section != "Subcommands" && section != "Positionals" && std::regex_search(line, match, optionLine)) {
            std::istringstream names(match[1].str());
            std::string name;
            while (std::getline(names, name, ','))
                help.options.push_back(name);
        }
    }
    return help;
}

std::vector<CommandHelp> WalkCommandHelp(const std::string& program)
{
    std::vector<CommandHelp> walked;
    std::vector<std::vector<std::string>> pending = {{}};
    constexpr size_t kMostCommands = 200;   // a help that listed itself would not end the walk
    while (!pending.empty() && walked.size() < kMostCommands) {
        const std::vector<std::string> path = pending.front();
        pending.erase(pending.begin());
        std::vector<std::string> args = {program};
        args.insert(args.end(), path.begin(), path.end());
        args.push_back("--help");
        const ToolOutput shown = RunProgram(args, {}, 60);
        if (shown.status != 0 || shown.out.empty())
            return {};
        CommandHelp help = ParseCommandHelp(shown.out);
        help.path = path;
        for (const std::string& sub : help.subcommands) {
            std::vector<std::string> below = path;
            below.push_back(sub);
            pending.push_back(below);
        }
        walked.push_back(help);
    }
    return walked;
}

} // namespace orvane::testing
