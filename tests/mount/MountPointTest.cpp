// orvane-cli mount --point: a chain of a full backup and two increments, built
// as the product writes them, mounted at its middle point and read back as
// `extract --point` gives each file. Skipped where FUSE cannot be used.

#include <gtest/gtest.h>

#include <filesystem>

#include "BackupChain.h"
#include "CliRunner.h"
#include "MountProcess.h"
#include "TestContainers.h"

using namespace orvane::testing;

namespace {

constexpr uint32_t kBlock = 0x10000;

// `bytes` with block `block` replaced by a pattern of `seed`.
std::vector<uint8_t> withBlock(std::vector<uint8_t> bytes, uint64_t block, uint32_t seed)
{
    const std::vector<uint8_t> fresh = PatternData(kBlock, seed);
    std::copy(fresh.begin(), fresh.end(), bytes.begin() + long(block * kBlock));
    return bytes;
}

TEST(MountPoint, APointOfAChainReadsAsExtractAtThatPoint)
{
    const std::string unavailable = FuseUnavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    TempDir set, work;
    BuilderOptions options;
    options.blockSize = kBlock;
    options.headerBlockSize = kBlock;
    ChainIdentity id;
    // The disk changes a block at each increment; a file is born at point 2 and rewritten at 3.
    const std::vector<uint8_t> disk = PatternData(6 * kBlock, 1);
    const ChainFiles states[3] = {
        {{"disk.img", disk}, {"notes.txt", PatternData(1000, 2)}},
        {{"disk.img", withBlock(disk, 1, 3)}, {"notes.txt", PatternData(1000, 2)}, {"born.txt", PatternData(300, 4)}},
        {{"disk.img", withBlock(withBlock(disk, 1, 3), 4, 5)}, {"notes.txt", PatternData(1000, 2)},
         {"born.txt", PatternData(500, 6)}},
    };
    const char* names[3] = {"Job2024-09-14T220000.vbk", "Job2024-09-15T220000.vib", "Job2024-09-16T220000.vib"};
    for (int i = 0; i < 3; ++i) {
        const ChainPoint point{uint64_t(i + 1), i == 0, names[i], "09/1" + std::to_string(4 + i) + "/2024 22:00:00", false};
        BackupChain::WritePoint(set.file(names[i]), options, id, point, states[i], i > 0 ? states[i - 1] : ChainFiles{},
                                {"born.txt"});
    }
    const std::string mountPoint = work.file("mnt");
    std::filesystem::create_directory(mountPoint);
    // The set given as its newest file and the --with files, as the other commands take it.
    const std::vector<std::string> setArgs = {"--point", "2", "--with", set.file(names[0]), "--with", set.file(names[1])};
    std::vector<std::string> mountArgs = setArgs;
    MountProcess process(work.file("work"), set.file(names[2]), mountPoint, work.file("mount.err"), mountArgs);
    ASSERT_TRUE(process.Ready()) << process.Log();
    for (const auto& [name, bytes] : states[1]) {
        SCOPED_TRACE(name);
        const std::string stored = BackupChain::PathOf(id, name);
        std::vector<std::string> extract = {"extract", set.file(names[2]), stored, "-o", work.file("extracted")};
        extract.insert(extract.end(), setArgs.begin(), setArgs.end());
        const CommandResult extracted = RunCli(work.path(), extract);
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        const std::vector<uint8_t> mounted = ReadWholeFile(mountPoint + "/" + stored);
        EXPECT_EQ(mounted, ReadWholeFile(work.file("extracted")));
        EXPECT_EQ(mounted, bytes);
    }
}

} // namespace
