/*
 * Runs the container opening sequence from start to end against containers written to a scratch
 * directory. Each test checks the exact progress lines, the events raised, the outcome and the
 * root listing. ContainerBuilder assembles a container, ScratchContainer::write puts it at the
 * scratch path and returns what was built: size, banks, blockstore count and offsets.
 * ScratchContainer::open then runs the opening on scratch.storage and returns a log that is
 * compared against those numbers. Between write and open, tests damage, truncate, relink, retime
 * or serve the bytes from memory to reach each outcome, and they call Close before opening the
 * same storage again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <sys/time.h>

#include "ContainerFile.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::ContainerBuilder;
using orvane::testing::ScratchContainer;

namespace {

// The eight progress lines of a successful opening, in order. Size, slot count, blockstore items
// and displayed entries come from what the builder reported, so a change of layout needs no new
// literals here. The spacing around the colons differs from line to line ("File Size: " but
// "Stored Slots :"), and it must stay exactly as written because the tests compare whole vectors.
std::vector<std::string> expectedOpenedLines(const std::string& path, uint64_t size, uint32_t banks, uint64_t records,
                                             int entries)
{
    return {"Opening File " + path,
            "File Size: " + std::to_string(size),
            "Opening Volume ...",
            "Stored Slots :" + std::to_string(banks),
            "BlockStore Items :" + std::to_string(records),
            "Volume analysis completed.",
            "Opening Root Node ...",
            "Displayed " + std::to_string(entries) + " entries."};
}

} // namespace

// The root holds two items: the Config folder and the 3 MiB + 17 byte image. settings.xml sits
// under Config, so it is not a root entry, which is why the expected display count is 2 and not 3.
TEST(OpeningSequence, ReportsEveryLineOfAGoodContainerAndListsItsRoot)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    builder.addFolder("Config");
    builder.addFile("Config/settings.xml", 3, orvane::testing::PatternData(5000, 1));
    builder.addFile("disk0.img", 5, orvane::testing::PatternData(3 * 1048576 + 17, 2));
    // built carries the size, bank list and blockstore count that the expected lines are built
    // from.
    const auto built = scratch.write(builder);

    const auto log = scratch.open();
    EXPECT_EQ(log.result.outcome, OpeningOutcome::Opened);
    EXPECT_EQ(log.lines, expectedOpenedLines(scratch.containerPath(), built.size, uint32_t(built.banks.size()),
                                             built.blockstoreCount, 2));
    // A good opening raises exactly two events, slots first and then storage.
    EXPECT_EQ(log.events, (std::vector<std::string>{"slots", "storage"}));
    ASSERT_EQ(log.rootItems.size(), 2u);
    EXPECT_EQ(log.rootItems[0].name(), "Config");
    EXPECT_TRUE(log.rootItems[0].isFolder());
    EXPECT_EQ(log.rootItems[1].name(), "disk0.img");
    EXPECT_EQ(log.rootItems[1].type(), 5u);
    EXPECT_EQ(log.rootItems[1].size(), 3u * 1048576 + 17);
    // The checksum result refers to the slot the opening actually read.
    EXPECT_EQ(scratch.storage.GetSlotChecksumResult(), ChecksumMatch::Matches);
}

// Only the path line comes before the error, because a file that cannot be opened never reaches
// the size line.
TEST(OpeningSequence, MissingFileEndsWithVolumeErrorAndNoSizeLine)
{
    ScratchContainer scratch;
    const std::string path = scratch.dir.file("absent.vbk");
    const auto log = scratch.open();   // backup.vbk was never written
    EXPECT_EQ(log.result.outcome, OpeningOutcome::CannotOpen);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Opening File " + scratch.containerPath(), "Volume Error"}));
    EXPECT_EQ(log.events, (std::vector<std::string>{"volumeError"}));
    // A failed opening leaves the storage closed.
    EXPECT_EQ(scratch.storage.IsOpen(), 0);
    // Opening the other absent path directly exposes the system's error text for a missing file.
    EXPECT_EQ(scratch.storage.Open(path).what, "No such file or directory");
}

// After a good opening, a failing Open on another path must neither close nor replace the open
// container. Size and raw reads still answer for the first file.
TEST(OpeningSequence, AFileThatCannotBeOpenedLeavesTheOpenContainerAsItWas)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    builder.addFile("settings.xml", 3, orvane::testing::PatternData(5000, 1));
    const auto built = scratch.write(builder);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);

    // A path that does not exist is reported as Unreadable.
    EXPECT_EQ(scratch.storage.Open(scratch.dir.file("absent.vbk")).problem, ReadProblem::Unreadable);
    EXPECT_EQ(scratch.storage.IsOpen(), 1);
    EXPECT_EQ(scratch.storage.GetContainerSize(), built.size);
    std::vector<uint8_t> header(4096);
    // A full 4096-byte raw read from offset 0 shows that the first container's handle still works.
    EXPECT_EQ(scratch.storage.ReadRaw(0, 4096, header.data()).bytes, 4096u) << "the open container is still readable";
}

// Files that are not usable containers: the sequence reports a bad snapshot
// after the size line, and nothing is listed.
TEST(OpeningSequence, UnusableFilesEndWithBadSnapshotData)
{
    // Each case produces the file at the container path by its own means. The loop below gives
    // every case a fresh ScratchContainer, so no case sees another case's file or storage state.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"empty file", [](const std::string& p) { orvane::testing::WriteWholeFile(p, {}); }},
        {"zero-filled", [](const std::string& p) { orvane::testing::WriteWholeFile(p, std::vector<uint8_t>(1 << 20, 0)); }},
        {"random bytes", [](const std::string& p) {
             // The zeros first give the file its 1 MiB length, then fillRandom overwrites that
             // same range.
             orvane::testing::WriteWholeFile(p, std::vector<uint8_t>(1 << 20, 0));
             ContainerBuilder::fillRandom(p, 0, 1 << 20, 7);
         }},
        {"a text file", [](const std::string& p) { orvane::testing::WriteWholeFile(p, std::vector<uint8_t>(300, 'x')); }},
        {"slot validity 0", [](const std::string& p) {
             ContainerBuilder b;
             b.setSlotValidity(0);
             b.write(p);
         }},
        {"bank count 0", [](const std::string& p) {
             ContainerBuilder b;
             b.addFile("a", 3, orvane::testing::PatternData(100, 1));
             b.setBankCount(0);
             b.write(p);
         }},
        {"both slots zeroed", [](const std::string& p) {
             ContainerBuilder b;
             b.addFile("a", 3, orvane::testing::PatternData(100, 1));
             b.write(p);
             // The two 4096-byte ranges that the case name calls the slots are both zeroed,
             // leaving no slot to fall back on.
             ContainerBuilder::fill(p, 0x1000, 4096, 0);
             ContainerBuilder::fill(p, 0x81000, 4096, 0);
         }},
        {"both slots random", [](const std::string& p) {
             ContainerBuilder b;
             b.addFile("a", 3, orvane::testing::PatternData(100, 1));
             b.write(p);
             ContainerBuilder::fillRandom(p, 0x1000, 4096, 3);
             ContainerBuilder::fillRandom(p, 0x81000, 4096, 4);
         }},
        {"truncated inside the slot", [](const std::string& p) {
             ContainerBuilder b;
             b.addFile("a", 3, orvane::testing::PatternData(100, 1));
             b.write(p);
             // Truncating at 0x1002 leaves just 2 bytes past 0x1000, the start of the range
             // treated as a slot in the cases above.
             ContainerBuilder::truncate(p, 0x1002);
         }},
    };
    for (const Case& c : cases) {
        ScratchContainer scratch;
        c.make(scratch.containerPath());
        const auto log = scratch.open();
        EXPECT_EQ(log.result.outcome, OpeningOutcome::BadSnapshot) << c.name;
        // At least the path, size and error lines must be present. Index 1 must be the size line,
        // because these files exist and are sized before being rejected, unlike a missing file.
        // rfind with position 0 returning 0 is a starts-with test.
        ASSERT_GE(log.lines.size(), 3u) << c.name;
        EXPECT_EQ(log.lines[1].rfind("File Size: ", 0), 0u) << c.name;
        EXPECT_EQ(log.lines.back(), "Volume Error Bad Snapshot Data") << c.name;
        EXPECT_EQ(log.events, (std::vector<std::string>{"volumeError"})) << c.name;
        EXPECT_TRUE(log.rootItems.empty()) << c.name;
    }
}

// breakSlotChecksum with true damages one slot's checksum. The opening still succeeds by using the
// other slot, so current() is 1 and the checksum result reports that sound slot.
TEST(OpeningSequence, OpensDespiteAWrongSlotChecksumOrATruncatedTail)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    builder.addFile("a.bin", 3, orvane::testing::PatternData(2 * 1048576, 4));
    const auto built = scratch.write(builder);
    ContainerBuilder::breakSlotChecksum(scratch.containerPath(), true);
    auto log = scratch.open();
    ASSERT_EQ(log.result.outcome, OpeningOutcome::Opened);
    EXPECT_EQ(scratch.storage.GetSlots().current(), 1) << "the sound second slot is read";
    EXPECT_EQ(scratch.storage.GetSlotChecksumResult(), ChecksumMatch::Matches);
    ASSERT_EQ(log.rootItems.size(), 1u);
    // The storage is closed before the file under it is truncated and opened again.
    scratch.storage.Close();

    // Cut off the data blocks: metadata still opens, blocks are simply missing.
    ContainerBuilder::truncate(scratch.containerPath(), built.blockOffsets.at(0));
    log = scratch.open();
    EXPECT_EQ(log.result.outcome, OpeningOutcome::Opened);
    EXPECT_EQ(log.rootItems.size(), 1u);
}

// 4100 root folders are written. The listing stops at 4096, entriesFound still counts all 4100,
// and the last line reports the displayed count rather than the found one.
TEST(OpeningSequence, ListsAtMost4096RootEntriesAndCountsTheRest)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    for (int i = 0; i < 4100; ++i)
        builder.addFolder("f" + std::to_string(i));
    scratch.write(builder);
    const auto log = scratch.open();
    EXPECT_EQ(log.rootItems.size(), 4096u);
    EXPECT_EQ(log.result.entriesFound, 4100u);
    EXPECT_EQ(log.lines.back(), "Displayed 4096 entries.");
}

// The work folder follows the path that was given, not the file behind it. Reopening the same path
// gives the same folder, while a symlink to the same file gets a new folder, and the first folder
// stays on disk.
TEST(OpeningSequence, SamePathSharesItsWorkFolderAndAnotherPathGetsItsOwn)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    builder.addFile("a.bin", 3, orvane::testing::PatternData(100, 1));
    scratch.write(builder);
    scratch.open();
    const std::string first = scratch.storage.GetWorkFolder();
    scratch.storage.Close();
    scratch.open();
    EXPECT_EQ(scratch.storage.GetWorkFolder(), first);
    scratch.storage.Close();

    const std::string link = scratch.dir.file("other-name.vbk");
    std::filesystem::create_symlink(scratch.containerPath(), link);
    // RunOpening opens any path on a given storage, here the link's name.
    orvane::testing::RunOpening(scratch.storage, link);
    EXPECT_NE(scratch.storage.GetWorkFolder(), first);
    EXPECT_TRUE(std::filesystem::is_directory(scratch.dir.file(first)));
}

TEST(OpeningSequence, AnotherContainerAtTheSamePathIsNotShownTheOldCaches)
{
    ScratchContainer scratch;
    ContainerBuilder small;
    small.addFile("a.bin", 3, orvane::testing::PatternData(1048576, 1));
    scratch.write(small);
    // lines[4] is the blockstore-items line, and the 1 MiB file is stored as one item.
    EXPECT_EQ(scratch.open().lines[4], "BlockStore Items :1");
    scratch.storage.Close();

    ContainerBuilder larger;
    larger.addFile("b.bin", 3, orvane::testing::PatternData(3 * 1048576, 2));
    scratch.write(larger);
    // Keep the size and time stamp apart from the first file's even on coarse clocks.
    struct timeval times[2] = {{1000000, 0}, {1000000, 0}};
    ::utimes(scratch.containerPath().c_str(), times);
    const auto log = scratch.open();
    // The 3 MiB file gives three items. A count of 1 here would mean figures kept from the first
    // container at this path were reused.
    EXPECT_EQ(log.lines[4], "BlockStore Items :3");
    ASSERT_EQ(log.rootItems.size(), 1u);
    EXPECT_EQ(log.rootItems[0].name(), "b.bin");
}

// A container served from memory under a path opens and reads as the same
// bytes in a file do; the path need not exist, and nothing is read past the bytes.
TEST(OpeningSequence, AContainerServedFromMemoryOpensAsItsFileDoes)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    builder.addFolder("Config");
    builder.addFile("Config/settings.xml", 3, orvane::testing::PatternData(5000, 1));
    scratch.write(builder);
    // The lines from the file opening are the reference for the opening from memory.
    const auto fromFile = scratch.open();
    ASSERT_EQ(fromFile.result.outcome, OpeningOutcome::Opened);
    const std::vector<uint8_t> bytes = orvane::testing::ReadWholeFile(scratch.containerPath());

    const std::string memoryPath = scratch.dir.file("in-memory.vbk");
    // The bytes are registered under memoryPath, yet no file is created there, as the check below
    // on the filesystem confirms.
    ContainerFile::ServeFromMemory(memoryPath, bytes.data(), bytes.size());
    // A separate storage with its work root in the scratch directory, so the memory opening shares
    // nothing with scratch.storage.
    BackupStorage storage;
    storage.SetWorkRoot(scratch.dir.path());
    const auto fromMemory = orvane::testing::RunOpening(storage, memoryPath);
    EXPECT_EQ(fromMemory.result.outcome, OpeningOutcome::Opened);
    EXPECT_EQ(storage.GetContainerSize(), bytes.size());
    EXPECT_FALSE(std::filesystem::exists(memoryPath));
    EXPECT_EQ(std::vector<std::string>(fromMemory.lines.begin() + 1, fromMemory.lines.end()),
              std::vector<std::string>(fromFile.lines.begin() + 1, fromFile.lines.end()));

    ContainerFile file;
    ASSERT_TRUE(file.Open(memoryPath).ok());
    std::vector<uint8_t> tail(100, 0xEE);
    // A 100-byte read starting 10 bytes before the end returns only 10 bytes. The 0xEE fill shows
    // the buffer past them is left untouched.
    EXPECT_EQ(file.ReadAt(bytes.size() - 10, tail.data(), tail.size()), 10);
    EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 10, bytes.end() - 10));
    EXPECT_EQ(tail[10], 0xEE) << "nothing written past what was read";
    // A read starting past the end returns nothing.
    EXPECT_EQ(file.ReadAt(bytes.size() + 1, tail.data(), tail.size()), 0);
    // Seek followed by Read also works on served bytes: the 4 bytes read are bytes 4 to 7 of the
    // container.
    file.Seek(4);
    EXPECT_EQ(file.Read(tail.data(), 4), 4);
    EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 4, bytes.begin() + 4));

    // Registering an empty path with no bytes stops serving memoryPath, so a new ContainerFile can
    // no longer open it.
    ContainerFile::ServeFromMemory("", nullptr, 0);
    ContainerFile closed;
    EXPECT_FALSE(closed.Open(memoryPath).ok()) << "no longer served";
}

// An encrypted backup is said to be one. With the crypto store named in the
// slot its metadata banks are encrypted too: only the header, the slots and the
// bank table are read. Key set ids alone leave the folders readable.
TEST(OpeningSequence, AnEncryptedBackupIsSaidToBeOneAndItsClearPartsShown)
{
    // The first two flags build the container, and the last two are the expected result flags.
    // saysEncrypted also decides whether kEncryptedBackupText must appear among the progress
    // lines.
    struct Case {
        const char* name;
        bool encrypted;             // the builder's encrypted container
        bool cryptoStoreCleared;    // then the slots' crypto store root set back to none
        bool saysEncrypted;
        bool metadataEncrypted;
    };
    const Case cases[] = {
        {"in the clear", false, false, false, false},
        {"encrypted", true, false, true, true},
        {"key set ids only", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchContainer scratch;
        orvane::testing::BuilderOptions options;
        options.encrypted = c.encrypted;
        ContainerBuilder builder(options);
        builder.addFile("disk.img", 5, orvane::testing::PatternData(1048576 + 9, 3));
        const auto built = scratch.write(builder);
        if (c.cryptoStoreCleared)
            for (uint64_t slot : {format::slot::kPrimaryOffset, ContainerBuilder::secondSlotOffset(options.bankCapacity)})
                ContainerBuilder::patchSlot(scratch.containerPath(), slot, format::slot::kCryptoStoreRootPage,
                                            format::slot::kNoCryptoStore);
        const auto log = scratch.open();
        ASSERT_EQ(log.result.outcome, OpeningOutcome::Opened);
        EXPECT_EQ(log.result.encrypted, c.saysEncrypted);
        EXPECT_EQ(log.result.metadataEncrypted, c.metadataEncrypted);
        const bool said = std::find(log.lines.begin(), log.lines.end(), kEncryptedBackupText) != log.lines.end();
        EXPECT_EQ(said, c.saysEncrypted);
        const BackupStorage& opened = scratch.storage;
        // The bank count and the first slot are checked in every case, because they are read even
        // when the metadata banks are encrypted.
        EXPECT_EQ(opened.GetBankCount(), built.banks.size()) << "the bank table is in the clear";
        EXPECT_TRUE(opened.GetSlots().slot(0).sound());
        // Keyed records are counted only for an encrypted container whose metadata could still be
        // read. With encrypted metadata, the blockstore count and the root entries stay at zero
        // because those banks are never read.
        EXPECT_EQ(opened.GetKeyedRecords(), c.encrypted && !c.metadataEncrypted ? built.blockstoreCount : 0u);
        EXPECT_EQ(opened.GetBlockstoreCount(), c.metadataEncrypted ? 0u : built.blockstoreCount);
        EXPECT_EQ(log.result.entriesFound, c.metadataEncrypted ? 0u : 1u);
        // gtest builds the streamed message only when the check fails, so warnings.front() is
        // reached only on a non-empty list.
        EXPECT_TRUE(log.result.warnings.empty()) << log.result.warnings.front();
    }
}
