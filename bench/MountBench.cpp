// Reading a 1 GiB stored disk through `orvane-cli mount` against `orvane-cli
// extract` of the same disk to /dev/null, in the same run. Sequential: `cat`
// of the mounted disk to /dev/null, the mount made afresh for each run (no
// block cache, no page cache). Goal: the mount's throughput at least 0.7 times
// extract's. Random: 4 KiB reads at random block-aligned places of the whole
// disk, opened with O_DIRECT so that the kernel's page cache does not answer
// them; a cold pass (one read in each block: each a block read and decode) and a warm one
// (every block in the mount's cache: --cache-size larger than the disk), in
// reads per second. Five runs of each; the medians count. Last, when mke2fs
// and fls are there: `fls -r` of an ext4 file system of 10,000 files stored as
// a disk, read through the mount (afresh each run), against `orvane-cli disk
// ls --recursive` of the same stored disk.
//
//   orvane_bench_mount [MIB]     MIB default: 1024

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchProcess.h"
#include "ContainerBuilder.h"
#include "TempDir.h"

using orvane::bench::runProcess;
using orvane::bench::seconds;

namespace {

constexpr uint32_t kBlock = 1048576;
constexpr int kRuns = 5;

bool mounted(const std::string& file)
{
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0;
}

// Mounts and waits (at most 30 s) until `shown` shows under the mount
// point; the mount's process id. The mount stays in the foreground, a child
// of the benchmark as extract is: in the background it would be a session of
// its own, which the scheduler's autogroups give a share of its own, so that
// on a loaded machine the two would not be timed alike.
pid_t mount(const std::string& container, const std::string& work, const std::string& point, uint64_t cacheMiB,
            const std::string& shown = "disk.img")
{
    const pid_t served = orvane::bench::startProcess(
        {ORVANE_CLI_PATH, "--work-dir", work, "mount", container, point, "--foreground", "--cache-size",
         std::to_string(cacheMiB)});
    const auto start = std::chrono::steady_clock::now();
    while (!mounted(point + "/" + shown)) {
        if (seconds(start) > 30) {
            std::fprintf(stderr, "the mount did not show\n");
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return served;
}

void unmount(const std::string& point, pid_t served)
{
    runProcess({"fusermount3", "-u", point});
    orvane::bench::finishProcess(served, "orvane-cli mount");
}

// Random 4 KiB reads: with `duration`, at any place for that many seconds;
// without, one in each block in a shuffled order (every read a block's first).
// Reads per second.
double randomReads(const std::string& file, uint64_t size, double duration, uint32_t seed)
{
    std::vector<uint64_t> blocks(size / kBlock);
    for (uint64_t i = 0; i < blocks.size(); ++i)
        blocks[i] = i;
    std::mt19937_64 random(seed);
    std::shuffle(blocks.begin(), blocks.end(), random);
    const int fd = ::open(file.c_str(), O_RDONLY | O_DIRECT);
    if (fd < 0) {
        std::perror(file.c_str());
        std::exit(1);
    }
    void* buffer = nullptr;
    if (posix_memalign(&buffer, 4096, 4096) != 0)
        std::exit(1);
    uint64_t reads = 0;
    const auto start = std::chrono::steady_clock::now();
    while (duration > 0 ? seconds(start) < duration : reads < blocks.size()) {
        const uint64_t at = duration > 0 ? (random() % (size / 4096)) * 4096
                                         : blocks[reads] * kBlock + (random() % (kBlock / 4096)) * 4096;
        if (::pread(fd, buffer, 4096, off_t(at)) != 4096) {
            std::perror("pread");
            std::exit(1);
        }
        ++reads;
    }
    const double took = seconds(start);
    std::free(buffer);
    ::close(fd);
    return double(reads) / took;
}

// 10,000 empty and small files in folders of 100.
void writeTree(const std::string& root)
{
    for (int i = 0; i < 10000; ++i) {
        const std::string folder = root + "/folder" + std::to_string(i / 100);
        ::mkdir(folder.c_str(), 0755);
        if (std::FILE* file = std::fopen((folder + "/file" + std::to_string(i) + ".txt").c_str(), "w")) {
            std::fprintf(file, "%d\n", i);
            std::fclose(file);
        }
    }
}

bool have(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

void listingThroughTheMount(const orvane::testing::TempDir& dir, const std::string& work, const std::string& point)
{
    if (!have("mke2fs") || !have("fls")) {
        std::printf("  fls -r through the mount: skipped (mke2fs or fls is not installed)\n");
        return;
    }
    const std::string tree = dir.file("tree"), image = dir.file("ext4.img"), container = dir.file("fs.vbk");
    ::mkdir(tree.c_str(), 0755);
    writeTree(tree);
    runProcess({"mke2fs", "-q", "-F", "-t", "ext4", "-d", tree, image, "256M"});
    orvane::testing::ContainerBuilder builder;
    builder.addImageFile("fs.img", image);
    builder.write(container);
    std::vector<double> lists, flss;
    for (int run = 0; run < kRuns; ++run) {
        lists.push_back(runProcess(
            {ORVANE_CLI_PATH, "--work-dir", work, "disk", "ls", container, "fs.img", "--partition", "0", "--recursive"}));
        const pid_t served = mount(container, work, point, 256, "fs.img");
        flss.push_back(runProcess({"fls", "-r", "-p", point + "/fs.img"}));
        unmount(point, served);
    }
    using orvane::bench::median;
    std::printf("  ext4, 10,000 files: orvane-cli disk ls --recursive median %.3f s, fls -r through the mount median "
                "%.3f s (ratio %.2f)\n",
                median(lists), median(flss), median(flss) / median(lists));
}

} // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    orvane::testing::TempDir dir;
    const std::string plain = dir.file("plain.img"), container = dir.file("mount.vbk"), point = dir.file("mnt");
    const std::string work = dir.file("cli-work");
    ::mkdir(point.c_str(), 0755);

    auto start = std::chrono::steady_clock::now();
    orvane::bench::writeImage(plain, mib, kBlock, orvane::bench::fillCompressibleBlock);
    orvane::testing::ContainerBuilder builder;
    builder.addImageFile("disk.img", plain);
    const auto built = builder.write(container);
    ::unlink(plain.c_str());
    std::printf("stored disk %llu MiB, container %.1f MiB (built in %.1f s)\n", (unsigned long long)mib,
                double(built.size) / 1048576.0, seconds(start));
    runProcess({"cat", container});   // the container into the page cache
    orvane::bench::printLoadAverage("before the runs");

    std::vector<double> extracts, cats;
    for (int run = 0; run < kRuns; ++run) {
        extracts.push_back(runProcess({ORVANE_CLI_PATH, "--work-dir", work, "extract", container, "disk.img", "-o", "/dev/null"}));
        const pid_t served = mount(container, work, point, 256);
        cats.push_back(runProcess({"cat", point + "/disk.img"}));
        unmount(point, served);
    }
    std::vector<double> cold, warm;
    const uint64_t size = mib * kBlock;
    for (int run = 0; run < kRuns; ++run) {
        const pid_t served = mount(container, work, point, mib + 64);
        cold.push_back(randomReads(point + "/disk.img", size, 0, run));
        runProcess({"cat", point + "/disk.img"});    // every block into the mount's cache
        warm.push_back(randomReads(point + "/disk.img", size, 1.0, run + 100));
        unmount(point, served);
    }
    orvane::bench::printLoadAverage("after the runs");

    using orvane::bench::median;
    orvane::bench::printBestRun("orvane-cli extract -o /dev/null", extracts, double(mib));
    orvane::bench::printBestRun("cat of the mounted disk", cats, double(mib));
    std::printf("  mount's throughput / extract's: %.2f of the medians (goal >= 0.70)\n", median(extracts) / median(cats));
    std::printf("  random 4 KiB reads (O_DIRECT): cold %.0f/s, warm %.0f/s (medians)\n", median(cold), median(warm));
    listingThroughTheMount(dir, work, point);
    return 0;
}
