#include "SleuthKit.h"

#include <regex>
#include <sstream>

#include "ExternalTool.h"

namespace orvane::testing {

std::vector<FlsEntry> FlsEntries(const std::string& image, uint64_t offset)
{
    // "r/r 64-128-2:\tdir/name\tmtime\tatime\tctime\tcrtime\tsize\tuid\tgid", "r/r * 70-128-1(realloc):\t..."
    static const std::regex row(R"(^(\S)/\S (\* )?(\d+)[^:]*:\t([^\t]*)\t([^\t]*)\t([^\t]*)\t[^\t]*\t([^\t]*)\t(\d+)\t.*$)");
    std::vector<FlsEntry> entries;
    std::istringstream lines(RunProgram({"fls", "-r", "-p", "-l", "-o", std::to_string(offset), image}, {}, 300).out);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line))
        if (std::regex_match(line, match, row))
            entries.push_back({match[1].str()[0], std::stoull(match[3]), match[4], std::stoull(match[8]), match[2].matched,
                               match[5], match[6], match[7]});
    return entries;
}

bool RecoverAllocatedFiles(const std::string& image, uint64_t offset, const std::string& folder)
{
    return RunProgram({"tsk_recover", "-a", "-o", std::to_string(offset), image, folder}, {}, 300).status == 0;
}

std::string IcatData(const std::string& image, uint64_t offset, uint64_t node, int* status)
{
    const ToolOutput output = RunProgram({"icat", "-o", std::to_string(offset), image, std::to_string(node)}, {}, 300);
    if (status)
        *status = output.status;
    return output.out;
}

} // namespace orvane::testing
