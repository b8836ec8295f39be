// The layouts the backup product writes today, on built containers: table
// descriptors that count their own entries, a last block stored with its true
// length, blocks stored plain, the CRC-32C in a block's header, freed
// blockstore entries, incremental disks, the root folder's bank and bank
// headers that mark free pages.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ContainerFormat.h"
#include "MetadataLayout.h"
#include "SectorClassifier.h"
#include "StoredFileReader.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::BuilderOptions;
using orvane::testing::BuiltContainer;
using orvane::testing::BuiltFile;
using orvane::testing::ContainerBuilder;
using orvane::testing::PatternData;
using orvane::testing::ScratchContainer;

namespace {

// Blocks in these containers hold 1 MiB of source data, so block b begins at file offset b * kMiB.
constexpr uint32_t kMiB = 1048576;

// A reader attached to an opened container, with the block check on and every
// problem it reports collected.
struct CheckedReader {
    // Attaching is expected to report ok before the full block check and the problem listener are
    // set. loadItem then reads the file's table at the page and bank the builder recorded. Its
    // outcome is stored rather than asserted, so each test checks it at the point it needs.
    CheckedReader(BackupStorage& storage, const BuiltFile& file)
    {
        EXPECT_EQ(reader.attach(&storage).Text(), "ok");
        reader.setBlockCheck(BlockCheck::Full);
        reader.setProblemListener([this](const StoredFileReader::BlockProblem& p) { problems.push_back(p); });
        loadResult = reader.loadItem(file.tableRef.page, file.tableRef.bank, false, TaskContext::Silent());
    }

    // The output is filled with 0xEE first, so any byte the reader does not write stays visible.
    // Only the byte count is checked here, and the outcome is kept in last so the caller can check
    // its problem or text.
    std::vector<uint8_t> read(uint64_t offset, uint32_t length)
    {
        std::vector<uint8_t> out(length, 0xEE);
        last = reader.read(offset, length, out.data());
        EXPECT_EQ(last.bytes, length);
        return out;
    }

    StoredFileReader reader;
    ReadResult last;                   // how the last read went
    std::vector<StoredFileReader::BlockProblem> problems;
    AllocationOutcome loadResult = AllocationOutcome::InconsistentFile;
};

// Joins the problems as "block N: reason; " for use in failure messages.
std::string problemText(const std::vector<StoredFileReader::BlockProblem>& problems)
{
    std::string text;
    for (const auto& p : problems)
        text += "block " + std::to_string(p.block) + ": " + p.reason + "; ";
    return text;
}

bool allZero(const std::vector<uint8_t>& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Writes the lowest byte first, keeps width bytes and drops higher ones. For example, 0x0102 at
// width 4 gives 02 01 00 00.
std::vector<uint8_t> littleEndian(uint64_t value, size_t width)
{
    std::vector<uint8_t> bytes(width);
    for (size_t i = 0; i < width; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
    return bytes;
}

// A block of an incremental disk: zeros behind its own number, so blocks differ.
std::vector<uint8_t> numberedBlock(uint64_t number, size_t length)
{
    std::vector<uint8_t> block(length, 0);
    const std::vector<uint8_t> tag = littleEndian(number + 1, 8);
    std::copy(tag.begin(), tag.end(), block.begin());
    block[length - 1] = uint8_t(number * 7 + 1);
    return block;
}

// The same product layouts in both metadata layouts: index pages (format 13)
// and page chains (format 9).
class ProductLayoutOfFormat : public ::testing::TestWithParam<uint32_t> {};

} // namespace

// Runs each TEST_P once for each metadata format, with test names coming out as Format13 and
// Format9.
INSTANTIATE_TEST_SUITE_P(Formats, ProductLayoutOfFormat, ::testing::Values(13u, 9u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Format" + std::to_string(info.param);
                         });

TEST_P(ProductLayoutOfFormat, StoredFilesWithAShortLastBlockOrStoredPlainReadBackByteIdentical)
{
    struct Case {
        const char* name;
        size_t size;
        bool plain;
    };
    const Case cases[] = {
        {"smaller than a block", 26317, false},
        {"three blocks, the last one short", 2 * kMiB + 12345, false},
        {"whole blocks", 2 * kMiB, false},
        {"plain, smaller than a block", 26317, true},
        {"plain, three blocks", 2 * kMiB + 777, true},
    };
    // All five files go into one container, each with its own pattern argument 10 + i, and the
    // last argument passes the case's plain flag.
    ContainerBuilder builder(BuilderOptions::forFormat(GetParam()));
    std::map<std::string, std::vector<uint8_t>> data;
    for (size_t i = 0; i < std::size(cases); ++i) {
        data[cases[i].name] = PatternData(cases[i].size, uint32_t(10 + i));
        builder.addFile(cases[i].name, 3, data[cases[i].name], {cases[i].plain});
    }
    ScratchContainer scratch;
    const BuiltContainer built = scratch.write(builder);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BuiltFile& file = built.files.at(c.name);
        // Worked example: 2 MiB + 12345 gives 3 blocks and a last length of 12345, while exactly 2
        // MiB gives 2 blocks whose last block is a full kMiB, never a zero-length one.
        const uint64_t blocks = (c.size + kMiB - 1) / kMiB;
        const uint32_t lastLength = uint32_t(c.size - (blocks - 1) * kMiB);

        // The descriptor counts the table's entries and the bytes it covers; the
        // position after the last table is zero. From format 12 on the table
        // root lists the descriptor pages; before, it is the first of them.
        std::vector<uint8_t> page(format::kPageSize);
        // ScratchPages gives page-level reads on the container that scratch has opened.
        const orvane::testing::ScratchPages opened(scratch);
        ASSERT_TRUE(opened.pages.ReadPage(file.tableRef.page, file.tableRef.bank, page.data()).ok());
        if (GetParam() >= 12) {
            const ByteSpan root(page.data(), page.size());
            ASSERT_TRUE(opened.pages.ReadPage(root.u32le(16), root.u32le(20), page.data()).ok());
        }
        // The descriptors begin where entries begin in a page, and that offset depends on the
        // format's layout.
        const uint32_t start = MetadataLayout::ForFormat(scratch.storage.GetFormatVersion())->EntriesStart();
        const ByteSpan descriptors(page.data() + start, page.size() - start);
        EXPECT_EQ(descriptors.u64le(format::file_table::kDescriptorEntries), blocks);
        EXPECT_EQ(descriptors.u64le(format::file_table::kDescriptorBytes), c.size);
        EXPECT_EQ(descriptors.u64le(format::file_table::kDescriptorSize + format::file_table::kDescriptorEntries), 0u);

        CheckedReader r(scratch.storage, file);
        ASSERT_EQ(r.loadResult, AllocationOutcome::RecordsAvailable);
        ASSERT_EQ(r.reader.blockList().Count(), blocks);
        for (uint64_t b = 0; b < blocks; ++b) {
            const BlockRecord& record = r.reader.blockList().at(b);
            EXPECT_EQ(record.found(), 1u) << "block " << b;
            // Plain and compressed blocks carry different compression codes, and only the last
            // block may hold less than kMiB of source.
            EXPECT_EQ(record.compression(), c.plain ? 0xFFu : 7u) << "block " << b;
            EXPECT_EQ(record.sourceSize(), b + 1 == blocks ? lastLength : kMiB) << "block " << b;
            if (c.plain) {
                EXPECT_EQ(record.compressedSize(), record.sourceSize()) << "block " << b;
            }
        }
        // One read covering the whole file crosses every block boundary and must match the written
        // data byte for byte, with no block problem reported.
        const std::vector<uint8_t> content = r.read(0, uint32_t(c.size));
        EXPECT_EQ(r.last.Text(), "ok");
        EXPECT_TRUE(content == data[c.name]);
        EXPECT_TRUE(r.problems.empty()) << problemText(r.problems);
    }
}

TEST(ProductLayout, IncrementDiskReadsItsBlocksAndReportsTheOthersAbsent)
{
    // 201 blocks, the last one 5000 bytes; the increment holds 80 odd blocks
    // (two entry pages of at most 77) and the short last block.
    const uint64_t diskSize = 200ull * kMiB + 5000;
    // The odd numbers 1 to 159 give 80 blocks, and block 200 adds the short last one, 81 entries
    // in all.
    std::map<uint64_t, std::vector<uint8_t>> blocks;
    for (uint64_t n = 1; n < 160; n += 2)
        blocks[n] = numberedBlock(n, kMiB);
    blocks[200] = numberedBlock(200, 5000);
    ContainerBuilder builder;
    builder.addIncrementDisk("disk.vhdx", diskSize, blocks);
    ScratchContainer scratch;
    const BuiltContainer built = scratch.write(builder);
    const auto opening = scratch.open();
    ASSERT_EQ(opening.result.outcome, OpeningOutcome::Opened);
    ASSERT_EQ(opening.rootItems.size(), 1u);
    EXPECT_EQ(opening.rootItems[0].type(), 5u);
    EXPECT_EQ(opening.rootItems[0].size(), diskSize) << "the item's size is the whole disk's";

    const BuiltFile& file = built.files.at("disk.vhdx");
    // The reader's list is compared entry by entry with the block numbers and blockstore indices
    // the builder recorded, in the builder's order.
    ASSERT_TRUE(file.increment);
    ASSERT_EQ(file.blockNumbers.size(), blocks.size());
    CheckedReader r(scratch.storage, file);
    ASSERT_EQ(r.loadResult, AllocationOutcome::RecordsAvailable);
    ASSERT_EQ(r.reader.blockList().Count(), blocks.size());
    for (uint64_t i = 0; i < r.reader.blockList().Count(); ++i) {
        EXPECT_EQ(r.reader.blockList().at(i).blockNumber(), file.blockNumbers[i]);
        EXPECT_EQ(r.reader.blockList().at(i).blockstoreIndex(), file.blockstoreIndices[i]);
    }
    // The block count follows the disk size, 201 blocks, not the 81 blocks stored.
    EXPECT_EQ(r.reader.blockCount(), 201u);

    struct Read {
        uint64_t block;
        uint32_t length;
        bool listed;
    };
    // Listed reads cover both ends of the odd range and the short block 200. Unlisted reads cover
    // block 0, the even block 2, block 160 just past the odd range and block 199 just before the
    // last block. Shorter lengths read from the start of the block.
    const Read reads[] = {{1, kMiB, true}, {77, kMiB, true}, {159, kMiB, true}, {200, 5000, true},
                          {0, kMiB, false}, {2, 4096, false}, {160, kMiB, false}, {199, 512, false}};
    for (const Read& read : reads) {
        const std::vector<uint8_t> got = r.read(read.block * kMiB, read.length);
        if (read.listed) {
            EXPECT_EQ(r.last.Text(), "ok") << "block " << read.block;
            EXPECT_TRUE(got == blocks.at(read.block)) << "block " << read.block;
        } else {
            // An unlisted block reports Absent and reads as zeros, yet r.read still expects the
            // full length, and no block problem is recorded.
            EXPECT_EQ(r.last.problem, ReadProblem::Absent) << "block " << read.block << " is not in the increment";
            EXPECT_TRUE(allZero(got)) << "block " << read.block;
        }
    }
    EXPECT_TRUE(r.problems.empty()) << problemText(r.problems);
}

TEST(ProductLayout, FreedEntryAtAFilesRecordedPositionIsNeverUsed)
{
    struct Case {
        const char* name;
        bool zeroHash;       // the entry's hash cleared too, as a freed entry's is
    };
    const Case cases[] = {{"entry keeps its hash: found by hash elsewhere", false},
                          {"entry's hash cleared: not found", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContainerBuilder builder;
        const std::vector<uint8_t> data = PatternData(2 * kMiB, 21);
        builder.addFile("f.bin", 3, data);
        // The freed records are appended after the file's two records, so the first freed index is
        // 2 and the blockstore holds 5 records.
        const uint64_t freed = builder.addFreedBlockstoreRecords(3);
        ScratchContainer scratch;
        const BuiltContainer built = scratch.write(builder);
        const BuiltFile& file = built.files.at("f.bin");
        ASSERT_EQ(freed, 2u);
        ASSERT_EQ(built.blockstoreCount, 5u);
        // Block 1's entry names a freed entry instead of its own record.
        ContainerBuilder::overwrite(scratch.containerPath(),
                                    file.entryOffsets.at(1) + format::file_table::kEntryBlockstoreIndex,
                                    littleEndian(freed + 1, 8));
        // Clearing the 16-byte hash leaves the reader nothing to look the block up by.
        if (c.zeroHash)
            ContainerBuilder::overwrite(scratch.containerPath(), file.entryOffsets.at(1) + format::file_table::kEntryHash,
                                        std::vector<uint8_t>(16, 0));
        ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);

        BlockRecordList blockstore;
        ASSERT_TRUE(scratch.storage.LoadBlockstoreCache(0, &blockstore).ok());
        ASSERT_EQ(blockstore.Count(), 5u);
        // Records 2 to 4 are marked freed and carry compression 0.
        for (uint64_t i = freed; i < freed + 3; ++i) {
            EXPECT_TRUE(blockstore.at(i).isFreed()) << "record " << i;
            EXPECT_EQ(blockstore.at(i).compression(), 0u) << "record " << i;
        }

        CheckedReader r(scratch.storage, file);
        ASSERT_EQ(r.loadResult, AllocationOutcome::RecordsAvailable);
        ASSERT_EQ(r.reader.blockList().Count(), 2u);
        const BlockRecord& record = r.reader.blockList().at(1);
        // The entry now names record 3 (freed + 1), and the loaded record keeps that index even
        // though it is not used for reading.
        EXPECT_EQ(record.blockstoreIndex(), freed + 1) << "the record keeps the index its entry named";
        const std::vector<uint8_t> block = r.read(kMiB, kMiB);
        // With the hash kept, the block is found by hash at its own record, blockstoreIndices[1],
        // and reads back. With the hash cleared it is not found, its offset is all ones and it
        // reads as zeros. Neither case raises a block problem.
        if (c.zeroHash) {
            EXPECT_EQ(record.found(), 0u);
            EXPECT_EQ(record.offset(), ~uint64_t(0));
            EXPECT_TRUE(allZero(block));
        } else {
            EXPECT_EQ(record.found(), 1u);
            EXPECT_EQ(record.offset(), built.blockOffsets.at(file.blockstoreIndices[1]));
            EXPECT_TRUE(std::equal(block.begin(), block.end(), data.begin() + kMiB));
        }
        EXPECT_TRUE(r.problems.empty()) << problemText(r.problems);
    }
}

TEST(ProductLayout, BlockCheckReportsADamagedHeaderCrcForThatBlockOnly)
{
    ContainerBuilder builder;
    const std::vector<uint8_t> data = PatternData(3 * kMiB, 31);
    builder.addFile("f.bin", 3, data);
    ScratchContainer scratch;
    const BuiltContainer built = scratch.write(builder);
    const BuiltFile& file = built.files.at("f.bin");
    // Offset of block 1's stored block header, taken from its blockstore record.
    const uint64_t header = built.blockOffsets.at(file.blockstoreIndices[1]);
    const std::vector<uint8_t> stored = orvane::testing::ReadWholeFile(scratch.containerPath());
    const ByteSpan storedHeader(stored.data() + header, format::compressed_block::kHeaderSize);
    // The magic is checked first, so the offset truly points at a block header before the CRC
    // field in it is changed.
    ASSERT_EQ(storedHeader.u32le(format::compressed_block::kMagicOffset), format::compressed_block::kMagic);
    const uint32_t crc = storedHeader.u32le(format::compressed_block::kDataCrc);
    // Writing the bitwise complement makes the stored CRC differ from the real one in every bit.
    ContainerBuilder::overwrite(scratch.containerPath(), header + format::compressed_block::kDataCrc,
                                littleEndian(~crc, 4));
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);

    CheckedReader r(scratch.storage, file);
    ASSERT_EQ(r.loadResult, AllocationOutcome::RecordsAvailable);
    // Blocks 0 and 2 still read correctly around the damaged block.
    for (uint64_t b : {0, 2}) {
        const std::vector<uint8_t> got = r.read(b * kMiB, kMiB);
        EXPECT_EQ(r.last.Text(), "ok") << "block " << b;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + long(b * kMiB))) << "block " << b;
    }
    const std::vector<uint8_t> damaged = r.read(kMiB, kMiB);
    // Only block 1 fails: it reads as Corrupt and returns zeros, and exactly one problem names it
    // with the CRC-32C reason.
    EXPECT_EQ(r.last.problem, ReadProblem::Corrupt);
    EXPECT_TRUE(allZero(damaged));
    ASSERT_EQ(r.problems.size(), 1u) << problemText(r.problems);
    EXPECT_EQ(r.problems[0].block, 1u);
    EXPECT_EQ(r.problems[0].reason, "CRC-32C mismatch");
}

TEST(ProductLayout, BankHeadersThatMarkTheirFirstPagesFreeAreRecognisedAtTheirOffsets)
{
    struct Case {
        const char* name;
        uint16_t flags;
        bool markFree;
    };
    const Case cases[] = {{"flags 0", 0, true}, {"flags 1", 1, true}, {"flags 2", 2, true},
                          {"every page marked used", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuilderOptions options;
        // 64 pages per bank gives each header a 64-byte page map, read below at offsets 4 to 67.
        options.pagesPerBank = 64;
        options.bankHeaderFlags = c.flags;
        options.markFreePages = c.markFree;
        ContainerBuilder builder(options);
        builder.addFile("f.bin", 3, PatternData(5000, 41));
        builder.allocatePage(2);   // bank 1 stays empty, bank 2 uses its page 0
        ScratchContainer scratch;
        const BuiltContainer built = scratch.write(builder);
        // Three banks: bank 0 for the metadata, the empty bank 1, and bank 2.
        ASSERT_EQ(built.banks.size(), 3u);
        ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
        BackupStorage& opened = scratch.storage;
        for (const BankRecord& bank : opened.GetBankTable())
            EXPECT_EQ(bank.primaryStatus, ChecksumMatch::Matches);

        // Bank 0 holds the metadata, bank 1 nothing, bank 2 the reserved page 0.
        for (uint32_t bank = 0; bank < 3; ++bank) {
            // Both the primary and the secondary copy of each bank header are checked.
            for (uint64_t offset : {built.banks[bank].primaryOffset, built.banks[bank].secondaryOffset}) {
                std::vector<uint8_t> header(format::kPageSize);
                ASSERT_EQ(opened.ReadRaw(offset, uint32_t(header.size()), header.data()).bytes, header.size());
                // The header must be classified as a bank header whatever its flags, with the page
                // count at 0 and the flags at 2.
                EXPECT_EQ(SectorClassifier().Classify(header.data(), header.size(), 0, 0), SECTOR_BANK_HEADER)
                    << "bank " << bank << " at " << offset;
                const ByteSpan b(header.data(), header.size());
                EXPECT_EQ(b.u16le(0), 64u);
                EXPECT_EQ(b.u16le(2), c.flags);
                const std::vector<uint8_t> map(header.begin() + 4, header.begin() + 4 + 64);
                // used is the index of the first page marked 1, which is free, or 64 when no page
                // is marked.
                const size_t used = size_t(std::find(map.begin(), map.end(), 1) - map.begin());
                if (bank > 0)
                    EXPECT_EQ(used, c.markFree ? bank - 1 : 64u) << "bank " << bank;
                else
                    EXPECT_TRUE(c.markFree ? used > 3 && used < 64 : used == 64) << "bank 0 uses " << used;
                // Every page after the used ones must be free. When used is 64 the range is empty
                // and the check holds.
                EXPECT_TRUE(std::all_of(map.begin() + long(used), map.end(), [](uint8_t p) { return p == 1; }))
                    << "bank " << bank << ": every page after the used ones is free";
            }
        }
    }
}

TEST(ProductLayout, RootFolderInBankOneListsThroughTheSlotsPageRef)
{
    BuilderOptions options;
    options.rootFolderBank = 1;
    ContainerBuilder builder(options);
    const std::vector<uint8_t> data = PatternData(kMiB + 100, 51);
    builder.addFile("Disks/disk0.img", 5, data);
    builder.addFile("summary.xml", 3, PatternData(300, 52));
    ScratchContainer scratch;
    const BuiltContainer built = scratch.write(builder);
    // The builder placed the root folder in bank 1, not bank 0.
    ASSERT_EQ(built.rootRef.bank, 1u);
    const std::vector<uint8_t> bytes = orvane::testing::ReadWholeFile(scratch.containerPath());
    const ByteSpan slot(bytes.data() + format::slot::kPrimaryOffset, format::kPageSize);
    // The primary slot records the root folder's page and bank, and the opening must follow them
    // to list the root.
    EXPECT_EQ(slot.u32le(format::slot::kRootFolderPage), built.rootRef.page);
    EXPECT_EQ(slot.u32le(format::slot::kRootFolderBank), 1u);

    const auto opening = scratch.open();
    ASSERT_EQ(opening.result.outcome, OpeningOutcome::Opened);
    EXPECT_EQ(scratch.storage.GetRootBank(), 1u);
    ASSERT_EQ(opening.rootItems.size(), 2u);
    EXPECT_EQ(opening.rootItems[0].name(), "Disks");
    EXPECT_EQ(opening.rootItems[1].name(), "summary.xml");
    std::vector<DirItemRecord> disks;
    const PageRef children = opening.rootItems[0].childrenRef();
    // ReadFolder returns how many children it read, and Disks holds only disk0.img.
    ASSERT_EQ(scratch.storage.ReadFolder(children.page, children.bank, disks), 1);
    EXPECT_EQ(disks[0].name(), "disk0.img");

    // A nested file under a root kept in bank 1 must still load its table and read back byte for
    // byte.
    CheckedReader r(scratch.storage, built.files.at("Disks/disk0.img"));
    ASSERT_EQ(r.loadResult, AllocationOutcome::RecordsAvailable);
    EXPECT_TRUE(r.read(0, uint32_t(data.size())) == data);
    EXPECT_TRUE(r.problems.empty()) << problemText(r.problems);
}
