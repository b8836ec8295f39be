// Reading a file system of 10,000 files with orvane-cli disk (each command a
// process of its own) against The Sleuth Kit on the same image in the same
// run: `disk ls --recursive --json` against `fls -r -p -l`, and `disk extract`
// of the whole tree against icat run once per file (the files fls lists),
// each written to a file. Done for an NTFS image (mkntfs, filled through an
// ntfs-3g mount) and an ext4 image (mke2fs -d), both bare (the file system at
// LBA 0: partition 0 of the image). Goal: no slower than The Sleuth Kit,
// ratios >= 1. The best of the runs counts; the spread is shown.
//
//   orvane_bench_disk [FILES]     default: 10000

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BenchProcess.h"
#include "TempDir.h"

using orvane::bench::runProcess;
using orvane::bench::seconds;
namespace fs = std::filesystem;

namespace {

constexpr int kListRuns = 3;
constexpr int kExtractRuns = 2;
constexpr int kIcatRuns = 1;    // a process per file: minutes for 10,000 files

// FILES files in folders of 100, sizes 0-8 KiB, and five files of 8 MiB.
uint64_t writeTree(const std::string& root, int files)
{
    uint64_t bytes = 0;
    uint32_t state = 12345;
    std::vector<char> data(8 << 20);
    for (size_t i = 0; i < data.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        data[i] = char(state >> 24);
    }
    for (int i = 0; i < files; ++i) {
        const std::string folder = root + "/folder" + std::to_string(i / 100);
        fs::create_directories(folder);
        state = state * 1664525u + 1013904223u;
        const size_t size = i < 5 ? data.size() : (state >> 8) % 8192;
        std::ofstream(folder + "/file" + std::to_string(i) + ".bin", std::ios::binary).write(data.data() + i % 4096, long(std::min(size, data.size() - i % 4096)));
        bytes += std::min(size, data.size() - i % 4096);
    }
    return bytes;
}

bool have(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string makeExt4(const orvane::testing::TempDir& dir, const std::string& tree)
{
    const std::string image = dir.file("ext4.img");
    runProcess({"mke2fs", "-q", "-F", "-t", "ext4", "-d", tree, image, "512M"});
    return image;
}

std::string makeNtfs(const orvane::testing::TempDir& dir, const std::string& tree)
{
    const std::string image = dir.file("ntfs.img"), mount = dir.file("mnt");
    runProcess({"truncate", "-s", "512M", image});
    runProcess({"mkntfs", "-q", "-F", "-Q", image});
    fs::create_directories(mount);
    runProcess({"ntfs-3g", image, mount});
    runProcess({"cp", "-r", tree + "/.", mount});
    runProcess({"umount", mount});
    return image;
}

struct Listed {
    uint64_t node;
    std::string path;
};

// The allocated files fls lists: what the icat loop reads.
std::vector<Listed> flsFiles(const std::string& image, const std::string& scratch)
{
    const std::string listing = scratch + "/fls.txt";
    runProcess({"fls", "-r", "-p", "-F", image}, listing.c_str());
    std::ifstream in(listing);
    static const std::regex row(R"(^r/r (\d+)[^:]*:\t(.*)$)");
    std::vector<Listed> files;
    std::string line;
    std::smatch match;
    while (std::getline(in, line))
        if (std::regex_match(line, match, row) && match[2].str().find(':') == std::string::npos
            && match[2].str()[0] != '$')
            files.push_back({std::stoull(match[1]), match[2]});
    return files;
}

double icatLoop(const std::string& image, const std::vector<Listed>& files, const std::string& out)
{
    fs::remove_all(out);
    fs::create_directories(out);
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    for (const Listed& file : files) {
        const std::string target = out + "/" + std::to_string(file.node);
        runProcess({"icat", image, std::to_string(file.node)}, target.c_str());
    }
    return seconds(start);
}

void compare(const char* name, const std::string& image, const std::string& scratch, double mib)
{
    std::printf("%s: %s\n", name, image.c_str());
    const std::string work = scratch + "/cli-work", out = scratch + "/extracted";
    std::vector<double> lists, flss, extracts, icats;
    for (int run = 0; run < kListRuns; ++run) {
        lists.push_back(runProcess({ORVANE_CLI_PATH, "--work-dir", work, "disk", "ls", "--image", image, "--partition",
                                    "0", "--recursive", "--json"}));
        flss.push_back(runProcess({"fls", "-r", "-p", "-l", image}));
    }
    const auto files = flsFiles(image, scratch);
    for (int run = 0; run < kExtractRuns; ++run) {
        fs::remove_all(out);
        ::sync();
        extracts.push_back(runProcess({ORVANE_CLI_PATH, "--work-dir", work, "disk", "extract", "--image", image,
                                       "--partition", "0", "/", "-o", out}));
    }
    for (int run = 0; run < kIcatRuns; ++run)
        icats.push_back(icatLoop(image, files, scratch + "/icat"));
    std::printf("  %zu files fls lists\n", files.size());
    const double ls = orvane::bench::printBestRun("orvane disk ls --recursive", lists, mib);
    const double fls = orvane::bench::printBestRun("fls -r -p -l", flss, mib);
    const double extract = orvane::bench::printBestRun("orvane disk extract /", extracts, mib);
    const double icat = orvane::bench::printBestRun("icat per file", icats, mib);
    std::printf("  listing: fls time / disk ls time = %.2f (goal >= 1)\n", fls / ls);
    std::printf("  extract: icat loop time / disk extract time = %.2f (goal >= 1)\n", icat / extract);
    fs::remove_all(out);
    fs::remove_all(scratch + "/icat");
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    for (const char* tool : {"mke2fs", "mkntfs", "ntfs-3g", "fls", "icat"})
        if (!have(tool)) {
            std::fprintf(stderr, "%s is not installed\n", tool);
            return 1;
        }
    orvane::testing::TempDir dir;
    const std::string tree = dir.file("tree");
    auto start = std::chrono::steady_clock::now();
    const uint64_t bytes = writeTree(tree, files);
    const double mib = double(bytes) / 1048576.0;
    const std::string ext4 = makeExt4(dir, tree);
    std::printf("ext4 image of %d files, %.1f MiB, made in %.1f s\n", files, mib, seconds(start));
    start = std::chrono::steady_clock::now();
    const std::string ntfs = makeNtfs(dir, tree);
    std::printf("NTFS image of %d files made in %.1f s\n", files, seconds(start));
    fs::remove_all(tree);
    compare("ext4", ext4, dir.path(), mib);
    compare("NTFS", ntfs, dir.path(), mib);
    return 0;
}
