#include "PartitionedImage.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "ExternalTool.h"

namespace orvane::testing {

bool MakePartitionedImage(const std::string& path, uint64_t bytes, const std::string& script)
{
    {
        std::ofstream image(path, std::ios::binary | std::ios::trunc);
        if (!image)
            return false;
    }
    if (::truncate(path.c_str(), off_t(bytes)) != 0)
        return false;
    return RunProgram({"sfdisk", "--no-reread", "--no-tell-kernel", "-q", path}, script).status == 0;
}

std::vector<ListedPartition> MmlsPartitions(const std::string& image)
{
    // "002:  000:000   0000002048   0000010239   0000008192   NTFS / exFAT (0x07)" (DOS)
    // "004:  000       0000002048   0000006143   0000004096   " (GPT)
    static const std::regex row(R"(^\d+:\s+(\d+(?::\d+)?)\s+(\d+)\s+(\d+)\s+(\d+)\s*(.*)$)");
    std::vector<ListedPartition> partitions;
    std::istringstream lines(RunProgram({"mmls", image}).out);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line))
        if (std::regex_match(line, match, row))
            partitions.push_back({std::stoull(match[2]), std::stoull(match[4]), match[5]});
    return partitions;
}

} // namespace orvane::testing
