// A stored file read as it stood at a restore point of a chain written as the
// product writes one: a full backup and two increments of one machine.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "BackupChain.h"
#include "BackupSet.h"
#include "TestContainers.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

// Builds a three-point chain, a full backup and two increments, with BackupChain::WritePoint,
// loads it into a BackupSet, and reads files through PointFileSource as they stood at each point.
// states_ holds each point's whole files. changed rewrites chosen 64 KiB blocks with fresh
// patterns, and each increment is written against the previous state, so it stores only what
// differs. The tests check several things. Each block comes from the newest file that holds it. A
// block that fails its check in the newest file is reported and zeroed, not taken from an older
// file. Missing chain files leave zeroed holes with a stated reason.
constexpr uint32_t kBlock = 0x10000;   // the smallest block size a header is believed with

// Takes the bytes by value and returns the edited copy. Block b is overwritten from offset b *
// kBlock with a pattern seeded seed + b, stopping at the end of the data, so a short last block
// only gets a prefix. For example, block 15 of the disk holds 65536 - 1000 = 64536 bytes.
std::vector<uint8_t> changed(std::vector<uint8_t> bytes, const std::vector<uint64_t>& blocks, uint32_t seed)
{
    for (uint64_t b : blocks) {
        const std::vector<uint8_t> fresh = PatternData(kBlock, seed + uint32_t(b));
        for (uint64_t i = 0; i < kBlock && b * kBlock + i < bytes.size(); ++i)
            bytes[b * kBlock + i] = fresh[i];
    }
    return bytes;
}

class PointChainRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        options_.blockSize = kBlock;
        options_.headerBlockSize = kBlock;
        // The disk's last block is short; blocks 3 change twice.
        const std::vector<uint8_t> disk = PatternData(16 * kBlock - 1000, 1);
        // Point 2 changes disk blocks 2, 3 and 5 and settings block 1, and adds added.txt. Point 3
        // changes disk blocks 3, 4 and 15, replaces settings.txt with a shorter file, changes
        // block 0 of added.txt, and drops gone.txt.
        states_[0] = {{"disk.img", disk},
                      {"settings.txt", PatternData(2 * kBlock + 500, 2)},
                      {"gone.txt", PatternData(300, 3)}};
        states_[1] = states_[0];
        states_[1]["disk.img"] = changed(disk, {2, 3, 5}, 100);
        states_[1]["settings.txt"] = changed(states_[0]["settings.txt"], {1}, 200);
        states_[1]["added.txt"] = PatternData(kBlock + 10, 4);
        states_[2] = states_[1];
        states_[2]["disk.img"] = changed(states_[1]["disk.img"], {3, 4, 15}, 300);
        states_[2]["settings.txt"] = PatternData(kBlock + 200, 5);     // stored whole: shorter than before
        states_[2]["added.txt"] = changed(states_[1]["added.txt"], {0}, 400);
        states_[2].erase("gone.txt");
        // The first field is the point number: FindPoint is later looked up by it, and it indexes
        // states_ as number - 1.
        points_[0] = {1, true, "Job2024-09-14T220000.vbk", "09/14/2024 22:00:00", false};
        points_[1] = {2, false, "Job2024-09-15T220000.vib", "09/15/2024 22:00:00", false};
        points_[2] = {3, false, "Job2024-09-16T220000.vib", "09/16/2024 22:00:00", false};
        // Each increment is given the previous state to compare against. Point 3 also passes
        // settings.txt, the file that the state setup above marks as stored whole.
        for (int i = 0; i < 3; ++i)
            built_[i] = BackupChain::WritePoint(dir_.file(points_[i].fileName), options_, id_, points_[i], states_[i],
                                                i > 0 ? states_[i - 1] : ChainFiles{},
                                                i == 2 ? std::vector<std::string>{"settings.txt"} : std::vector<std::string>{});
    }

    // The file read whole at `point` through a set of `files`; "" when it reads clean, else the first problem.
    std::string readAt(BackupSet& set, uint64_t number, const std::string& name, std::vector<uint8_t>& bytes,
                       PointFileSource& source)
    {
        // FindPoint takes the point as text: a number here, "latest" in another test.
        const PointChain* chain = nullptr;
        const RestorePoint* point = nullptr;
        std::string error;
        if (!set.FindPoint(std::to_string(number), chain, point, error))
            return "no point: " + error;
        if (!set.OpenFile(*point, BackupChain::PathOf(id_, name), source, error))
            return "cannot open: " + error;
        // The buffer is filled with 0xEE first, so any byte the source leaves unwritten fails the
        // comparison.
        bytes.assign(source.size(), 0xEE);
        const ReadResult read = source.read(0, bytes.size(), bytes.data());
        // The read's Text() is returned, so callers can search it for reasons such as "absent".
        return read.ok() ? std::string() : read.Text();
    }

    TempDir dir_;
    TempDir work_;
    BuilderOptions options_;
    ChainIdentity id_;
    ChainFiles states_[3];
    ChainPoint points_[3];
    BuiltContainer built_[3];
};

} // namespace

TEST_F(PointChainRead, EveryPointReadsEveryFileAsItStoodThen)
{
    BackupSet set(work_.path());
    std::string error;
    ASSERT_TRUE(set.Load({dir_.path()}, error)) << error;
    ASSERT_EQ(set.Chains().size(), 1u);
    for (uint64_t number = 1; number <= 3; ++number) {
        const ChainFiles& state = states_[number - 1];
        for (const char* name : {"disk.img", "settings.txt", "added.txt", "gone.txt"}) {
            PointFileSource source;
            std::vector<uint8_t> bytes;
            const std::string problem = readAt(set, number, name, bytes, source);
            const auto expected = state.find(name);
            if (expected == state.end()) {
                // A file that does not exist at a point fails to open, and the error names that
                // point's file.
                EXPECT_NE(problem.find("cannot open: " + points_[number - 1].fileName), std::string::npos)
                    << name << " is not there at point " << number << ": " << problem;
                continue;
            }
            EXPECT_EQ(problem, "") << name << " at point " << number;
            EXPECT_TRUE(bytes == expected->second) << name << " at point " << number;
        }
    }
    // Whole blocks come from the newest file that holds them.
    PointFileSource disk;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(readAt(set, 3, "disk.img", bytes, disk), "");
    // These are substrings of the layer names, giving each disk block's expected source at point
    // 3. Blocks 3, 4 and 15 come from the last increment, blocks 2 and 5 from the first increment,
    // and the rest from the full backup.
    const std::string from[16] = {"vbk", "vbk", "15T", "16T", "16T", "15T", "vbk", "vbk",
                                  "vbk", "vbk", "vbk", "vbk", "vbk", "vbk", "vbk", "16T"};
    for (uint64_t b = 0; b < 16; ++b) {
        ASSERT_LT(disk.Map().LayerOf(b), disk.LayerCount());
        EXPECT_NE(disk.LayerName(disk.Map().LayerOf(b)).find(from[b]), std::string::npos) << "block " << b;
        std::vector<uint8_t> block(kBlock, 0xEE);
        EXPECT_TRUE(disk.ReadBlock(b, block.data()).ok());
        const std::vector<uint8_t>& whole = states_[2]["disk.img"];
        // whole.size() - b * kBlock is 64536 for block 15, so only the real bytes of the short
        // last block are compared.
        const size_t length = std::min<size_t>(kBlock, whole.size() - b * kBlock);
        EXPECT_TRUE(std::equal(block.begin(), block.begin() + long(length), whole.begin() + long(b * kBlock))) << b;
    }
}

TEST_F(PointChainRead, EachPointListsTheMachineFilesAsTheyStood)
{
    BackupSet set(work_.path());
    std::string error;
    ASSERT_TRUE(set.Load({dir_.path()}, error)) << error;
    ASSERT_EQ(set.Chains().size(), 1u);
    for (const RestorePoint& point : set.Chains()[0].points) {
        FolderListing listing;
        ASSERT_TRUE(set.ListMachineFiles(point, listing, error)) << error;
        // summary.xml is expected at every point, in addition to the files in that point's state.
        std::set<std::string> names, expected = {"summary.xml"};
        for (const DirItemRecord& item : listing.items)
            names.insert(item.name());
        for (const auto& [name, bytes] : states_[point.number - 1])
            expected.insert(name);
        EXPECT_EQ(names, expected) << "point " << point.number;
    }
}

TEST_F(PointChainRead, ABlockThatFailsItsCheckInTheNewestFileIsNamedNotReadFromAnOlderOne)
{
    // Block 3 of the disk in the last increment: its stored data is damaged.
    const std::string last = dir_.file(points_[2].fileName);
    // built_ records where each file's blocks were stored. blockNumbers[0] is asserted to be 3, so
    // the damage below lands on disk block 3 of the last increment.
    const BuiltFile& disk = built_[2].files.at(BackupChain::PathOf(id_, "disk.img"));
    ASSERT_EQ(disk.blockNumbers[0], 3u);
    // Writes 64 random bytes, seeded 7, starting 12 bytes into block 3's stored data in the last
    // file.
    ContainerBuilder::fillRandom(last, built_[2].blockOffsets.at(disk.blockstoreIndices[0]) + 12, 64, 7);
    BackupSet set(work_.path());
    std::string error;
    ASSERT_TRUE(set.Load({dir_.path()}, error)) << error;
    PointFileSource source;
    std::vector<uint8_t> bytes;
    std::vector<StoredFileSource::BlockProblem> problems;
    const PointChain* chain = nullptr;
    const RestorePoint* point = nullptr;
    ASSERT_TRUE(set.FindPoint("latest", chain, point, error)) << error;
    ASSERT_TRUE(set.OpenFile(*point, BackupChain::PathOf(id_, "disk.img"), source, error)) << error;
    source.setProblemListener([&](const StoredFileSource::BlockProblem& p) { problems.push_back(p); });
    std::vector<uint8_t> block(kBlock, 0xEE);
    // Block 3 is also held by point 2's file, but the read returns Corrupt with zeros rather than
    // falling back to that older copy.
    const ReadResult read = source.ReadBlock(3, block.data());
    EXPECT_EQ(read.problem, ReadProblem::Corrupt) << read.Text();
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; })) << "zeros, not point 2's copy";
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].block, 3u);
    // rfind at position 0 checks that the reason starts with the newest file's name followed by a
    // colon.
    EXPECT_EQ(problems[0].reason.rfind(points_[2].fileName + ": ", 0), 0u) << problems[0].reason;
    EXPECT_TRUE(source.ReadBlock(2, block.data()).ok()) << "the other blocks still read";
}

TEST_F(PointChainRead, MissingFilesOfTheChainLeaveHolesThatSayWhy)
{
    // With the full backup missing, point 3 still holds the blocks the increments stored: 2 and 5
    // from point 2, and 3, 4 and 15 from point 3. With the middle increment missing, only point
    // 3's own blocks are held, and the blocks of the full backup are not used either.
    const struct {
        const char* name;
        std::vector<int> removed;      // points whose files are not in the set
        std::vector<uint64_t> held;    // disk blocks point 3 can still give
        const char* why;
    } cases[] = {
        {"full missing", {0}, {2, 3, 4, 5, 15}, "the full backup of this chain, point 1, is not among the files"},
        {"middle increment missing", {1}, {3, 4, 15}, "point 2 of this chain is not among the files"},
    };
    for (const auto& c : cases) {
        TempDir folder;
        for (int i = 0; i < 3; ++i) {
            const bool removed = std::find(c.removed.begin(), c.removed.end(), i) != c.removed.end();
            if (!removed) {
                // The files are moved rather than copied, so each case must move them back before
                // the next one runs.
                ASSERT_EQ(std::rename(dir_.file(points_[i].fileName).c_str(), folder.file(points_[i].fileName).c_str()), 0);
            }
        }
        BackupSet set(work_.path());
        std::string error;
        ASSERT_TRUE(set.Load({folder.path()}, error)) << error;
        PointFileSource source;
        std::vector<uint8_t> bytes;
        const std::string problem = readAt(set, 3, "disk.img", bytes, source);
        // The read fails with the word "absent" and the reason naming the missing point.
        EXPECT_NE(problem.find("absent"), std::string::npos) << c.name << ": " << problem;
        EXPECT_NE(problem.find(c.why), std::string::npos) << c.name << ": " << problem;
        const std::vector<uint8_t>& whole = states_[2]["disk.img"];
        for (uint64_t b = 0; b < 16; ++b) {
            const bool held = std::find(c.held.begin(), c.held.end(), b) != c.held.end();
            // kNoLayer marks a block that no loaded file gives; such a block must read as zeros,
            // and a held block must match point 3's data.
            EXPECT_EQ(source.Map().LayerOf(b) != PointBlockMap::kNoLayer, held) << c.name << " block " << b;
            const size_t length = std::min<size_t>(kBlock, whole.size() - b * kBlock);
            const auto at = bytes.begin() + long(b * kBlock);
            if (held)
                EXPECT_TRUE(std::equal(at, at + long(length), whole.begin() + long(b * kBlock))) << c.name << " " << b;
            else
                EXPECT_TRUE(std::all_of(at, at + long(length), [](uint8_t v) { return v == 0; })) << c.name << " " << b;
        }
        // Put the files back for the next case.
        for (int i = 0; i < 3; ++i)
            std::rename(folder.file(points_[i].fileName).c_str(), dir_.file(points_[i].fileName).c_str());
    }
}
