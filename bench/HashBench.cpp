// Hashing many files on all cores (NodeHashPool, as `disk ls --hash` and
// `ls --hash` do) against the same digests taken one file after another on
// one thread, in the same run over the same bytes: 64 files of 5 MiB (320
// MiB) in one scratch file the page cache holds, each file read through the
// file's byte source in 1 MiB chunks. Both compute MD5, SHA-1 and SHA-256 in
// one pass. Three runs of each, taken in turn; the ratio of the medians
// counts, and on N cores it can reach N at best. The digests of both are
// compared, so a fast wrong answer does not count.
//
//   orvane_bench_hash [MIB_PER_FILE [FILES]]      default: 5 64

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchProcess.h"
#include "LocalImageSource.h"
#include "NodeHashPool.h"
#include "TempDir.h"

using orvane::bench::seconds;

namespace {

constexpr int kRuns = 3;

// One file: a slice of the scratch file.
class Slice : public orvane::ByteSource {
public:
    Slice(const orvane::ByteSource& whole, uint64_t first, uint64_t length) : whole_(whole), first_(first), length_(length) {}
    uint64_t size() const override { return length_; }
    orvane::ReadResult read(uint64_t offset, uint64_t length, uint8_t* out) const override
    {
        return whole_.read(first_ + offset, length, out);
    }

private:
    const orvane::ByteSource& whole_;
    uint64_t first_, length_;
};

orvane::DigestChoice allKinds()
{
    orvane::DigestChoice choice;
    std::string error;
    orvane::DigestChoice::Parse("md5,sha1,sha256", choice, error);
    return choice;
}

std::vector<std::string> sequential(const std::vector<std::shared_ptr<const orvane::ByteSource>>& files)
{
    std::vector<std::string> digests;
    std::vector<uint8_t> buffer(orvane::NodeHashPool::kChunkSize);
    for (const auto& file : files)
        digests.push_back(orvane::NodeHashPool::Digest(*file, allKinds(), buffer).digests.of(orvane::DigestKind::Sha256));
    return digests;
}

std::vector<std::string> pooled(const std::vector<std::shared_ptr<const orvane::ByteSource>>& files)
{
    std::vector<std::string> digests(files.size());
    orvane::NodeHashPool pool(allKinds(), [&](uint64_t ticket, const orvane::NodeHashPool::Outcome& outcome) {
        digests[ticket] = outcome.digests.of(orvane::DigestKind::Sha256);
    });
    for (size_t i = 0; i < files.size(); ++i)
        pool.Submit(i, files[i]);
    pool.Wait();
    return digests;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const uint64_t mibPerFile = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 5;
    const size_t count = argc > 2 ? size_t(std::strtoull(argv[2], nullptr, 10)) : 64;
    const uint64_t fileBytes = mibPerFile << 20;
    orvane::testing::TempDir dir;
    const std::string path = dir.file("files.bin");
    {
        std::ofstream out(path, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        uint32_t state = 12345;
        for (uint64_t written = 0; written < fileBytes * count; written += chunk.size()) {
            for (char& c : chunk)
                c = char((state = state * 1103515245u + 12345u) >> 24);
            out.write(chunk.data(), long(chunk.size()));
        }
    }
    orvane::LocalImageSource whole;
    if (!whole.open(path).ok()) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    std::vector<std::shared_ptr<const orvane::ByteSource>> files;
    for (size_t i = 0; i < count; ++i)
        files.push_back(std::make_shared<Slice>(whole, i * fileBytes, fileBytes));

    sequential(files);   // the page cache holds the file from here on
    std::vector<double> one, all;
    for (int run = 0; run < kRuns; ++run) {
        auto start = std::chrono::steady_clock::now();
        const auto reference = sequential(files);
        one.push_back(seconds(start));
        start = std::chrono::steady_clock::now();
        const auto ours = pooled(files);
        all.push_back(seconds(start));
        if (ours != reference) {
            std::fprintf(stderr, "the pool's digests differ from the sequential ones\n");
            return 1;
        }
    }
    const double mib = double(fileBytes * count) / (1 << 20);
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("%zu files of %llu MiB (%.0f MiB), MD5 + SHA-1 + SHA-256, %u cores\n", count,
                static_cast<unsigned long long>(mibPerFile), mib, cores);
    std::printf("one thread, file after file: %.2f s (%.0f MiB/s)\n", median(one), mib / median(one));
    std::printf("NodeHashPool on all cores:   %.2f s (%.0f MiB/s)\n", median(all), mib / median(all));
    std::printf("speed-up: %.2f (at most %u)\n", median(one) / median(all), cores);
    return 0;
}
