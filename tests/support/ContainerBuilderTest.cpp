// Checks of the container builder that its users cannot easily see: checksums
// over the exact ranges, bank headers that a scan recognises, folders and
// block tables that read back, chains that a reader walks from the right list
// start, the chained layout of formats before 12 and the product's header,
// slot and item fields, and a million-record blockstore written quickly in
// little memory.

#include <gtest/gtest.h>

#include <lz4.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "BackupStorage.h"
#include "ByteSpan.h"
#include "ContainerBuilder.h"
#include "ContainerFormat.h"
#include "Crc32c.h"
#include "Md5.h"
#include "MetadataVector.h"
#include "SectorClassifier.h"

using namespace orvane;
using namespace orvane::format;
using orvane::testing::BuilderOptions;
using orvane::testing::BuiltContainer;
using orvane::testing::ContainerBuilder;

namespace {

// Makes a new folder under the system's temporary directory for each instance and deletes it, with
// everything in it, when the instance goes out of scope, so a test's containers, images and work
// folders vanish even when an ASSERT returns early.
class Scratch {
public:
    Scratch()
    {
        // mkdtemp replaces the trailing six X's in place, so the pattern has to be a writable
        // string. It is copied into path_ only after the folder exists.
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-builder-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a scratch folder");
        path_ = pattern;
    }
    ~Scratch() { std::filesystem::remove_all(path_); }
    // Only builds the path inside the folder. The file is created by whoever writes it.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Loads the whole file in one read, with the vector sized from file_size first. Every container a
// test inspects, the million-record one included, is therefore held in memory whole.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::vector<uint8_t> bytes(std::filesystem::file_size(path));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// Deterministic bytes from a linear congruential generator. Each byte is the top byte of the
// state, because a generator of this kind cycles fastest in its low bits. The same seed always
// gives the same bytes, so a test can make the data again to compare against (as the shifted-index
// test does). With seed 0 the first state is 1013904223 (0x3C6EF35F), so the first byte is 0x3C.
std::vector<uint8_t> patternData(size_t size, uint32_t seed)
{
    std::vector<uint8_t> data(size);
    uint32_t state = seed;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        data[i] = uint8_t(state >> 24);
    }
    return data;
}

// The container's bytes with a reader's view of its pages.
struct Container {
    // Reads the container file once. Every view below points into `bytes`, so the object has to
    // outlive them.
    explicit Container(const std::string& path) : bytes(readFile(path)) {}

    ByteSpan span() const { return ByteSpan(bytes.data(), bytes.size()); }
    // A 4096-byte view of the page at whatever offset ContainerBuilder::pageOffset gives for the
    // reference.
    ByteSpan page(const BuiltContainer& built, PageRef ref) const
    {
        return span().sub(ContainerBuilder::pageOffset(built, ref), kPageSize);
    }
    // Reads consecutive 8-byte PageRefs (page, then bank) from `start`. It stops at the first one
    // whose page is the end marker, or when the next one would not fit in the page, so a full page
    // yields as many references as fit. The end reference itself is not returned, and its bank
    // half is not looked at.
    std::vector<PageRef> refs(ByteSpan page, uint32_t start = index_page::kListStart) const
    {
        std::vector<PageRef> out;
        for (uint32_t at = start; at + page_ref::kSize <= kPageSize; at += page_ref::kSize) {
            PageRef ref{page.u32le(at), page.u32le(at + 4)};
            if (ref.page == page_ref::kEndPage)
                break;
            out.push_back(ref);
        }
        return out;
    }

    std::vector<uint8_t> bytes;
};

// CRC-32C of [offset, offset + length) of `bytes`, zeros past the end.
uint32_t crcOf(const std::vector<uint8_t>& bytes, uint64_t offset, uint64_t length)
{
    // Clamps the range to the bytes the file holds and counts the rest as zeros through
    // ExtendZeros. For example, with a 100-byte file, offset 90 and length 20, ten bytes come from
    // the file and ten zeros are appended. An offset at or past the end gives a checksum over
    // zeros only.
    const uint64_t inFile = offset >= bytes.size() ? 0 : std::min<uint64_t>(length, bytes.size() - offset);
    return Crc32c::ExtendZeros(Crc32c::Compute(bytes.data() + offset, size_t(inFile)), length - inFile);
}

// `finished` stays false when the child was killed on timeout or could not be forked. exitCode is
// -1 when the child did not exit normally, for example after a signal. maxResidentKiB is the
// child's ru_maxrss.
struct ChildRun {
    bool finished = false;
    int exitCode = -1;
    double seconds = 0;
    long maxResidentKiB = 0;
};

// Runs `work` in a child process and waits at most `timeout` for it, so its
// peak memory is its own and a hang fails the test instead of stalling it.
ChildRun runInChild(const std::function<void()>& work, std::chrono::seconds timeout)
{
    // The clock starts before the fork, so `seconds` includes the fork and the child's start-up.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // Child branch. Any exception becomes exit code 3. std::_Exit skips atexit handlers and static
    // destructors, so the child's copy of the test runner never returns into gtest to run or
    // report more tests.
    if (pid == 0) {
        int code = 0;
        try {
            work();
        } catch (...) {
            code = 3;
        }
        std::_Exit(code);
    }
    ChildRun run;
    // fork failed: the run is returned unfinished, and the caller's finished check fails.
    if (pid < 0)
        return run;
    int status = 0;
    struct rusage usage {};
    // Polls without blocking every 20 ms until the timeout. wait4 returns the rusage of this child
    // alone, so the peak memory measured excludes the parent's test data.
    while (std::chrono::steady_clock::now() - start < timeout) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            run.finished = true;
            // A child killed by a signal (a crash, or an ASan abort) has no exit status and leaves
            // -1 here.
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            run.maxResidentKiB = usage.ru_maxrss;
            run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return run;
}

// Walks the blockstore's vector from the slot's reference as a reader does and
// hands each present descriptor to `visit`; its pages must list from where the
// product's do: 16 on the first, 32 on the second and every third after it, 8
// on the others. Returns the number of descriptors.
uint64_t walkBlockstore(const Container& c, const BuiltContainer& built,
                        const std::function<void(ByteSpan)>& visit = nullptr)
{
    // `seen` holds each visited page's packed reference, so a loop in the chain is reported
    // instead of being walked for ever. `position` counts vector pages from 0, which is what
    // ListStart and the expected list start depend on.
    uint64_t records = 0;
    std::set<uint64_t> seen;
    PageRef ref = built.blockstoreRef;
    for (uint64_t position = 0;; ++position) {
        EXPECT_TRUE(seen.insert(ref.packed()).second) << "the chain loops";
        ByteSpan page = c.page(built, ref);
        // A page whose first u32 is the index-page marker is the last one. Every other page starts
        // with the PageRef of the next page, which is followed at the end of the loop.
        const bool last = page.u32le(0) == index_page::kMarker;
        const uint32_t start = MetadataVector::ListStart(page.data(), ref, position);
        // Expected list starts for positions 0 to 4 are 16, 32, 8, 8 and 32: 32 for positions 1,
        // 4, 7 and so on, 8 for the rest.
        EXPECT_EQ(start, position == 0 ? 16u : position % 3 == 1 ? 32u : 8u) << "vector page " << position;
        for (PageRef leaf : c.refs(page, start)) {
            ByteSpan leafPage = c.page(built, leaf);
            // Within a leaf page, descriptors are counted only up to the first one whose kind is
            // not in-use. A gap would hide every descriptor after it, so the returned count also
            // checks that the records are packed.
            for (uint32_t d = 0; d < block_descriptor::kPerPage; ++d) {
                ByteSpan descriptor = leafPage.sub(d * block_descriptor::kSize, block_descriptor::kSize);
                if (descriptor.u8(block_descriptor::kKind) != block_descriptor::kKindInUse)
                    break;
                if (visit)
                    visit(descriptor);
                ++records;
            }
        }
        if (last)
            return records;
        ref = PageRef{page.u32le(0), page.u32le(4)};
    }
}

} // namespace

// Writes a container with each capacity and checks both slots: the stored checksum, the validity,
// the container size and the capacity field.
TEST(ContainerBuilder, SlotChecksumCoversTheWholeBankCapacityBeyondTheSlotPage)
{
    Scratch scratch;
    for (uint32_t capacity : {32512u, 40000u}) {   // 40000 entries run past the slot area into the secondary slot
        BuilderOptions options;
        options.bankCapacity = capacity;
        ContainerBuilder builder(options);
        builder.addFile("a.bin", 3, patternData(5000, 1));
        const BuiltContainer built = builder.write(scratch.file("c.vbk"));
        const Container c(scratch.file("c.vbk"));
        // The checksummed length grows with the capacity. For 32512 entries it is 120 + 16 × 32512
        // = 520312 bytes. For 40000 it is 640120 bytes, more than the 512 KiB slot area.
        const uint64_t length = slot::kChecksumFixedLength + uint64_t(slot::kBankEntrySize) * capacity;
        for (uint64_t slotOffset : {slot::kPrimaryOffset, slot::kSecondaryOffset}) {
            const uint32_t stored = c.span().u32le(slotOffset);
            EXPECT_EQ(stored, crcOf(c.bytes, slotOffset + slot::kChecksummedFrom, length)) << capacity;
            // The stored value must not also be the checksum of the slot page alone. This catches
            // a builder that seals only the first page.
            EXPECT_NE(stored, crcOf(c.bytes, slotOffset + slot::kChecksummedFrom, kPageSize - 4)) << capacity;
            EXPECT_EQ(c.span().u32le(slotOffset + slot::kValidity), 1u);
            // The slot's container-size field must equal the file's real length.
            EXPECT_EQ(c.span().u64le(slotOffset + slot::kContainerSize), c.bytes.size());
            EXPECT_EQ(c.span().u32le(slotOffset + slot::kBankCapacity), capacity);
        }
        EXPECT_EQ(built.size, c.bytes.size());
    }
}

// With 16 pages a bank, the table pages, the descriptor leaves and the folders fill several banks,
// so every bank's two copies and both slots' table entries are checked.
TEST(ContainerBuilder, EveryBankCopyMatchesItsEntryAndHasARecognisableHeader)
{
    Scratch scratch;
    BuilderOptions options;
    options.pagesPerBank = 16;
    ContainerBuilder builder(options);
    builder.addFile("a.bin", 3, patternData(3 * 1048576, 2));
    // About 2000 descriptors more need roughly 30 leaf pages, which is what pushes the layout to
    // three or more banks.
    builder.addUnusedBlockstoreRecords(2000);   // 30 leaf pages: several banks of 16 pages
    const BuiltContainer built = builder.write(scratch.file("c.vbk"));
    const Container c(scratch.file("c.vbk"));
    ASSERT_GE(built.banks.size(), 3u);
    ASSERT_EQ(c.span().u32le(slot::kPrimaryOffset + slot::kBankCount), built.banks.size());

    SectorClassifier classifier;
    for (uint32_t i = 0; i < built.banks.size(); ++i) {
        const auto& bank = built.banks[i];
        // A bank whose map covers 16 pages is 18 pages long: the header page, the 16 mapped pages
        // and one page after them.
        EXPECT_EQ(bank.size, (16u + 2) * kPageSize);
        for (uint64_t slotOffset : {slot::kPrimaryOffset, slot::kSecondaryOffset}) {
            const ByteSpan entry = c.span().sub(slotOffset + slot::kBankTable + i * slot::kBankEntrySize, 16);
            const uint64_t offset = slotOffset == slot::kPrimaryOffset ? bank.primaryOffset : bank.secondaryOffset;
            EXPECT_EQ(entry.u64le(bank_entry::kOffset), offset);
            EXPECT_EQ(entry.u32le(bank_entry::kSize), bank.size);
            // Each slot's entry carries the checksum of the copy it names, over the bank's whole
            // size, header page included.
            EXPECT_EQ(entry.u32le(bank_entry::kChecksum), crcOf(c.bytes, offset, bank.size)) << "bank " << i;
        }
        // Both copies of a bank are byte for byte the same.
        EXPECT_TRUE(std::equal(c.bytes.begin() + bank.primaryOffset, c.bytes.begin() + bank.primaryOffset + bank.size,
                               c.bytes.begin() + bank.secondaryOffset));
        const uint8_t* header = c.bytes.data() + bank.primaryOffset;
        // Only the first 512 bytes of the header are passed, as a sector, to the classifier.
        EXPECT_EQ(classifier.Classify(header, 512, 0, 0), SECTOR_BANK_HEADER) << "bank " << i;
        // The header's first u16 is the number of pages the map covers, and its u16 at 2 is the
        // flags word (0 by default).
        EXPECT_EQ(c.span().u16le(bank.primaryOffset), 16u);
        EXPECT_EQ(c.span().u16le(bank.primaryOffset + 2), 0u);
    }
}

// Even indices get type 5 and odd ones type 2, so the pages of the Disks folder start with items
// of different types.
TEST(ContainerBuilder, EngineOpensTheContainerAndListsFoldersWhosePagesStartWithImages)
{
    Scratch scratch;
    ContainerBuilder builder;
    // 50 items whose pages start with type 5 and type 2 items, listed as the
    // product lists them: straight from the folder's index page.
    for (int i = 0; i < 50; ++i)
        builder.addFile("Disks/disk" + std::to_string(i) + ".img", i % 2 ? 2 : 5, patternData(100 + i, uint32_t(i)));
    builder.addFolder("Disks/Sub/Deeper");
    builder.addFile("top.txt", 3, patternData(10, 9));
    const BuiltContainer built = builder.write(scratch.file("c.vbk"));

    BackupStorage storage;
    std::filesystem::create_directories(scratch.file("work"));
    storage.SetWorkRoot(scratch.file("work"));
    ASSERT_TRUE(storage.Open(scratch.file("c.vbk")).ok());
    // The engine has to parse the container and see every slot and bank checksum match, the
    // blockstore count included.
    ASSERT_EQ(storage.Parse(TaskContext::Silent()), ParseOutcome::Parsed);
    EXPECT_EQ(storage.GetSlotChecksumResult(), ChecksumMatch::Matches);
    for (const BankRecord& bank : storage.GetBankTable()) {
        EXPECT_EQ(bank.primaryStatus, ChecksumMatch::Matches);
        EXPECT_EQ(bank.secondaryStatus, ChecksumMatch::Matches);
    }
    EXPECT_EQ(storage.GetBlockstoreCount(), built.blockstoreCount);

    std::vector<DirItemRecord> root;
    // The root folder lists its items in the order they were added: Disks, made by the first
    // addFile, comes before top.txt.
    ASSERT_EQ(storage.ReadFolder(uint32_t(storage.GetRootPage()), 0, root), 2);
    EXPECT_EQ(root[0].name(), "Disks");
    EXPECT_EQ(root[1].name(), "top.txt");

    const Container c(scratch.file("c.vbk"));
    // Takes the first page listed by the root's index page, whose first item is Disks, and reads
    // the PageRef of its children from that item.
    const ByteSpan disksItem = c.page(built, c.refs(c.page(built, built.rootRef))[0]).sub(0, directory::kItemSize);
    const PageRef disksRef{disksItem.u32le(directory::kChildrenPage), disksItem.u32le(directory::kChildrenBank)};
    const ByteSpan disksIndex = c.page(built, disksRef);
    // A folder's index page starts with 64 bits of ones and then names its own PageRef at byte 8,
    // before its list.
    EXPECT_EQ(disksIndex.u64le(0), ~uint64_t(0));
    EXPECT_EQ(PageRef({disksIndex.u32le(8), disksIndex.u32le(12)}), disksRef) << "the index page names itself";
    const std::vector<PageRef> disksPages = c.refs(disksIndex);
    // Item i has type 2 exactly when i is odd. The expected types 5, 2, 5 therefore need the
    // middle page to start at an odd item and the others at even ones.
    ASSERT_EQ(disksPages.size(), 3u);
    for (size_t p = 0; p < disksPages.size(); ++p)
        EXPECT_EQ(c.page(built, disksPages[p]).u32le(directory::kType), p == 1 ? 2u : 5u) << "page " << p;
    std::vector<DirItemRecord> disks;
    // 51 children: the fifty disks in insertion order, then Sub, made by addFolder after them.
    ASSERT_EQ(storage.ReadFolder(disksRef.page, disksRef.bank, disks), 51);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(disks[size_t(i)].name(), "disk" + std::to_string(i) + ".img");
    EXPECT_EQ(disks[50].name(), "Sub");
}

// With 4096-byte blocks, 1200 × 4096 + 100 bytes make 1201 blocks, the last one 100 bytes long.
// Blocks 5 and 6 hold the same 0x5A bytes and share one record, so 1200 records remain.
TEST(ContainerBuilder, StoredFileReadsBackThroughItsBlockTablesAndSharesIdenticalBlocks)
{
    Scratch scratch;
    BuilderOptions options;
    options.blockSize = 4096;   // small blocks: two tables and many table pages without a large file
    ContainerBuilder builder(options);
    std::vector<uint8_t> data = patternData(1200 * 4096 + 100, 3);
    std::fill(data.begin() + 5 * 4096, data.begin() + 7 * 4096, 0x5A);   // blocks 5 and 6 are identical
    builder.addFile("dir/big.bin", 3, data);
    const BuiltContainer built = builder.write(scratch.file("c.vbk"));
    const Container c(scratch.file("c.vbk"));

    const auto& file = built.files.at("dir/big.bin");
    ASSERT_EQ(file.blockstoreIndices.size(), 1201u);
    EXPECT_EQ(file.blockstoreIndices[5], file.blockstoreIndices[6]);
    EXPECT_EQ(built.blockstoreCount, 1200u);

    std::vector<ByteSpan> blockstore;
    walkBlockstore(c, built, [&](ByteSpan d) { blockstore.push_back(d); });
    ASSERT_EQ(blockstore.size(), 1200u);

    std::vector<uint8_t> readBack;
    std::vector<uint64_t> indices;
    std::vector<uint64_t> tableEntries;
    const ByteSpan root = c.page(built, file.tableRef);
    ASSERT_EQ(root.u32le(0), index_page::kMarker);
    for (PageRef descriptorRef : c.refs(root)) {
        const ByteSpan descriptors = c.page(built, descriptorRef);
        for (uint32_t d = 0; d < file_table::kDescriptorsPerPage; ++d) {
            const ByteSpan descriptor = descriptors.sub(d * file_table::kDescriptorSize, file_table::kDescriptorSize);
            // A descriptor counting zero entries ends the descriptor page.
            if (descriptor.u64le(file_table::kDescriptorEntries) == 0)
                break;
            tableEntries.push_back(descriptor.u64le(file_table::kDescriptorEntries));
            const PageRef table{descriptor.u32le(0), descriptor.u32le(4)};
            for (PageRef blockPage : c.refs(c.page(built, table))) {
                const ByteSpan entries = c.page(built, blockPage);
                for (uint32_t e = 0; e < file_table::kEntriesPerPage; ++e) {
                    const ByteSpan entry = entries.sub(e * file_table::kEntrySize, file_table::kEntrySize);
                    const uint32_t length = entry.u32le(file_table::kEntryLength);
                    // A zero length ends the entry page. The last page holds fewer entries than
                    // fit.
                    if (length == 0)
                        break;
                    // Whole blocks, and the rest of the file in the last one, stored unpadded.
                    ASSERT_EQ(length, std::min<size_t>(4096, data.size() - readBack.size()));
                    ASSERT_EQ(entry.u8(file_table::kEntryKind), 0u);
                    const uint64_t index = entry.u64le(file_table::kEntryBlockstoreIndex);
                    indices.push_back(index);
                    ASSERT_LT(index, blockstore.size());
                    const ByteSpan& d = blockstore[index];
                    // The offsets are listed because 1200 records stay under
                    // kMaxListedBlockOffsets.
                    EXPECT_EQ(d.u64le(block_descriptor::kOffset), built.blockOffsets.at(index));
                    EXPECT_EQ(d.u32le(block_descriptor::kSourceSize), length);
                    const ByteSpan stored = c.span().sub(d.u64le(block_descriptor::kOffset),
                                                         d.u32le(block_descriptor::kCompressedSize));
                    // Each stored block is a 12-byte header followed by the LZ4 data.
                    // Decompressing must give exactly the entry's length, the header's data CRC is
                    // the CRC-32C of the decompressed bytes, and the entry's hash is their MD5.
                    ASSERT_EQ(stored.u32le(compressed_block::kMagicOffset), compressed_block::kMagic);
                    std::vector<uint8_t> block(length);
                    ASSERT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(stored.data() + 12),
                                                  reinterpret_cast<char*>(block.data()), int(stored.size() - 12),
                                                  int(length)),
                              int(length));
                    ASSERT_EQ(Crc32c::Compute(block.data(), block.size()), stored.u32le(compressed_block::kDataCrc));
                    const Md5::Digest hash = Md5::Compute(block.data(), block.size());
                    ASSERT_TRUE(std::equal(hash.begin(), hash.end(), entry.sub(file_table::kEntryHash, 16).data()));
                    readBack.insert(readBack.end(), block.begin(), block.end());
                }
            }
        }
    }
    // Each descriptor counts its own entries: 1088 and 113, together the 1201 blocks. The older
    // layout would write 1088 in both.
    EXPECT_EQ(tableEntries, (std::vector<uint64_t>{1088, 113}));
    EXPECT_EQ(indices, file.blockstoreIndices);
    EXPECT_TRUE(readBack == data);
}

// With shift 1 and three distinct blocks, entry e names record (e + 1) mod 3, so entries 0, 1 and
// 2 name records 1, 2 and 0. The hash stays that of block e, and blockstoreIndices still names the
// records that hold the data.
TEST(ContainerBuilder, ShiftedEntryIndicesNameAnotherRecordButKeepTheBlocksHash)
{
    Scratch scratch;
    BuilderOptions options;
    options.blockSize = 4096;
    options.shiftEntryIndices = 1;
    ContainerBuilder builder(options);
    builder.addFile("f.bin", 3, patternData(3 * 4096, 4));
    const BuiltContainer built = builder.write(scratch.file("c.vbk"));
    const Container c(scratch.file("c.vbk"));
    const auto& file = built.files.at("f.bin");
    ASSERT_EQ(file.blockstoreIndices, (std::vector<uint64_t>{0, 1, 2}));

    // Three blocks fit in the first table and its first entry page, so the walk follows only the
    // first reference at each level.
    const ByteSpan descriptor = c.page(built, c.refs(c.page(built, file.tableRef)).at(0));
    const PageRef table{descriptor.u32le(0), descriptor.u32le(4)};
    const ByteSpan entries = c.page(built, c.refs(c.page(built, table)).at(0));
    const std::vector<uint8_t> data = patternData(3 * 4096, 4);
    for (uint32_t e = 0; e < 3; ++e) {
        const ByteSpan entry = entries.sub(e * file_table::kEntrySize, file_table::kEntrySize);
        EXPECT_EQ(entry.u64le(file_table::kEntryBlockstoreIndex), (e + 1) % 3);
        const Md5::Digest hash = Md5::Compute(data.data() + e * 4096, 4096);
        EXPECT_TRUE(std::equal(hash.begin(), hash.end(), entry.sub(file_table::kEntryHash, 16).data()));
    }
}

// Each of the 16 shifts moves the blockstore vector's pages to other page indices in bank 1, and
// walkBlockstore checks every vector page's list start and the count.
TEST(ContainerBuilder, BlockstoreVectorPagesListFromWhereTheProductsDoWhereverTheBanksFall)
{
    Scratch scratch;
    // Pages reserved in bank 1 shift where the vector crosses it, so that for
    // some shift a page's first listed leaf takes the next page's page index.
    for (uint32_t shift = 0; shift < 16; ++shift) {
        BuilderOptions options;
        options.pagesPerBank = 16;
        ContainerBuilder builder(options);
        for (uint32_t i = 0; i < shift; ++i)
            builder.allocatePage(1);
        // kPerPage descriptors fill one leaf page, so this makes 1100 leaves, enough for three
        // vector pages.
        builder.addUnusedBlockstoreRecords(1100 * block_descriptor::kPerPage);   // three vector pages
        const BuiltContainer built = builder.write(scratch.file("c.vbk"));
        const Container c(scratch.file("c.vbk"));
        EXPECT_EQ(walkBlockstore(c, built), built.blockstoreCount) << "shift " << shift;
    }
}

TEST(ContainerBuilder, DamageHelpersBreakOnlyWhatTheyName)
{
    Scratch scratch;
    ContainerBuilder builder;
    builder.addFile("a.bin", 3, patternData(10, 1));
    const std::string path = scratch.file("c.vbk");
    const BuiltContainer built = builder.write(path);
    const std::vector<uint8_t> intact = readFile(path);

    // Damages the primary slot's checksum and one byte of bank 0's secondary copy, on the file
    // alone. `built` still describes the intact layout.
    ContainerBuilder::breakSlotChecksum(path, true);
    ContainerBuilder::breakBank(path, built, 0, false);
    const std::vector<uint8_t> broken = readFile(path);
    size_t differing = 0;
    for (size_t i = 0; i < intact.size(); ++i)
        differing += intact[i] != broken[i];
    // Exactly five bytes change: the one bank byte and all four bytes of the replaced checksum.
    EXPECT_EQ(differing, 5u);
    const uint64_t length = slot::kChecksumFixedLength + uint64_t(slot::kBankEntrySize) * builder.options().bankCapacity;
    // The stored checksum is the slot's first four bytes, and the checked range starts right after
    // it. The primary slot no longer matches, the secondary still does.
    EXPECT_NE(ByteSpan(broken.data(), broken.size()).u32le(slot::kPrimaryOffset),
              crcOf(broken, slot::kPrimaryOffset + 4, length));
    EXPECT_EQ(ByteSpan(broken.data(), broken.size()).u32le(slot::kSecondaryOffset),
              crcOf(broken, slot::kSecondaryOffset + 4, length));
    const auto& bank = built.banks[0];
    // Bank 0's entry is the first in the secondary slot's table, with its checksum at 0. It now
    // differs from the damaged secondary copy but still matches the primary copy, which stayed the
    // same.
    const ByteSpan entry = ByteSpan(broken.data(), broken.size()).sub(slot::kSecondaryOffset + slot::kBankTable, 16);
    EXPECT_NE(entry.u32le(0), crcOf(broken, bank.secondaryOffset, bank.size));
    EXPECT_EQ(entry.u32le(0), crcOf(broken, bank.primaryOffset, bank.size));
}

TEST(ContainerBuilder, MillionRecordBlockstoreWritesQuicklyInLittleMemory)
{
    Scratch scratch;
    const std::string path = scratch.file("million.vbk");
    // The build runs in a child, so its peak memory is measured apart from the test process and a
    // hang is cut off after 120 s.
    const ChildRun run = runInChild(
        [&] {
            ContainerBuilder builder;
            builder.addUnusedBlockstoreRecords(1000000);
            builder.write(path);
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(run.finished) << "still writing after 120 s";
    ASSERT_EQ(run.exitCode, 0);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(run.seconds, 20.0);
    EXPECT_LT(run.maxResidentKiB, 64 * 1024) << "memory must not grow with the record count";
#endif

    // The same content is written again in this process to get a BuiltContainer to inspect. It
    // overwrites the child's file with the same layout.
    ContainerBuilder sameLayout;
    sameLayout.addUnusedBlockstoreRecords(1000000);
    const BuiltContainer built = sameLayout.write(path);
    // A million records exceed kMaxListedBlockOffsets, so no offsets are listed. The unused
    // records' shared data has a non-zero offset.
    EXPECT_TRUE(built.blockOffsets.empty());
    EXPECT_NE(built.unusedBlockOffset, 0u);
    const Container c(path);
    EXPECT_EQ(walkBlockstore(c, built), 1000000u);
}

TEST(ContainerBuilder, LargeImageIsStoredBlockByBlockInLittleMemory)
{
    Scratch scratch;
    const std::string image = scratch.file("disk.img");
    {
        std::ofstream out(image, std::ios::binary);
        for (uint32_t mib = 0; mib < 200; ++mib) {
            // Each MiB has its own seed, so no two blocks match and all 200 get their own records.
            const std::vector<uint8_t> block = patternData(1 << 20, mib + 1);
            out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
        }
    }
    const std::string path = scratch.file("image.vbk");
    const ChildRun run = runInChild(
        [&] {
            ContainerBuilder builder;
            builder.addImageFile("disk0.img", image);
            const BuiltContainer built = builder.write(path);
            // Exit code 4 marks a wrong block count, and the parent's exit-code check then fails.
            if (built.files.at("disk0.img").blockstoreIndices.size() != 200)
                std::_Exit(4);
        },
        std::chrono::seconds(180));
    ASSERT_TRUE(run.finished) << "still writing after 180 s";
    ASSERT_EQ(run.exitCode, 0);
#if !defined(__SANITIZE_ADDRESS__)
    // The limit lies below the 200 MiB image, so the image cannot be held whole.
    EXPECT_LT(run.maxResidentKiB, 96 * 1024) << "a 200 MiB image must not be held whole";
#endif
}

TEST(ContainerBuilder, IncrementDiskListsItsNumberedBlocksIn53ByteEntriesOf77APage)
{
    Scratch scratch;
    BuilderOptions options;
    options.blockSize = 4096;
    ContainerBuilder builder(options);
    std::map<uint64_t, std::vector<uint8_t>> blocks;
    // Block numbers 2, 5, 8 up to 239 (3n + 2), each of a full 4096 bytes, on a disk of 1000
    // blocks.
    for (uint64_t n = 0; n < 80; ++n)
        blocks[3 * n + 2] = patternData(4096, uint32_t(n + 100));
    builder.addIncrementDisk("disk.img", 1000 * 4096, blocks);
    const BuiltContainer built = builder.write(scratch.file("c.vbk"));
    const Container c(scratch.file("c.vbk"));
    const auto& file = built.files.at("disk.img");
    ASSERT_TRUE(file.increment);
    ASSERT_EQ(file.blockNumbers.size(), 80u);
    ASSERT_EQ(file.entryOffsets.size(), 80u);

    const std::vector<PageRef> pages = c.refs(c.page(built, file.tableRef));
    // 80 entries at 77 a page need two pages: 77 and 3.
    ASSERT_EQ(pages.size(), 2u);
    size_t listed = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        const ByteSpan page = c.page(built, pages[p]);
        const uint32_t count = p == 0 ? 77 : 3;
        for (uint32_t e = 0; e < count; ++e, ++listed) {
            const ByteSpan entry = page.sub(e * increment_table::kEntrySize, increment_table::kEntrySize);
            // Entry `listed` holds number 3 × listed + 2. Entry 0 of the second page, the 78th
            // listed, is number 233.
            const uint64_t number = 3 * listed + 2;
            EXPECT_EQ(ContainerBuilder::pageOffset(built, pages[p]) + e * increment_table::kEntrySize,
                      file.entryOffsets[listed]);
            EXPECT_EQ(entry.u32le(increment_table::kLength), 4096u);
            EXPECT_EQ(entry.u8(increment_table::kType), 0u);
            const Md5::Digest hash = Md5::Compute(blocks[number].data(), 4096);
            EXPECT_TRUE(std::equal(hash.begin(), hash.end(), entry.sub(increment_table::kHash, 16).data()));
            EXPECT_EQ(entry.u64le(increment_table::kBlockstoreIndex), file.blockstoreIndices[listed]);
            EXPECT_EQ(entry.u64le(increment_table::kBlockNumber), number);
            EXPECT_EQ(file.blockNumbers[listed], number);
            // Bytes 37 to 52 of every 53-byte entry, after the block number, are zero.
            const ByteSpan tail = entry.sub(37, 16);
            EXPECT_TRUE(std::all_of(tail.data(), tail.data() + 16, [](uint8_t b) { return b == 0; }));
        }
        // Only a page that is not full has room for the terminating zero length.
        if (count < increment_table::kEntriesPerPage) {
            EXPECT_EQ(page.u32le(count * increment_table::kEntrySize + increment_table::kLength), 0u)
                << "a zero length ends the page";
        }
    }
}

// A file whose tables without data are sparse: their descriptors name page
// 0xFFFFFFFF and count their blocks, and nothing else is written for them. A
// local image stored the same way gives the same tables.
TEST(ContainerBuilder, SparseFileWritesItsTablesOfZerosAsSparseTables)
{
    constexpr uint32_t kBlock = 4096;
    constexpr uint64_t kTable = file_table::kEntriesPerTable;
    // Three tables: kTable zero blocks, then kTable blocks holding the one data block, then 5 zero
    // blocks.
    const uint64_t size = (2 * kTable + 5) * kBlock;   // tables: sparse, data, short sparse
    Scratch scratch;
    std::vector<uint8_t> image(size, 0);
    const std::vector<uint8_t> data = patternData(kBlock, 9);
    // The data goes into block kTable + 3 of the image, so the local image holds what the given
    // map describes.
    std::copy(data.begin(), data.end(), image.begin() + long((kTable + 3) * kBlock));
    {
        std::ofstream out(scratch.file("thin.img"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    BuilderOptions options;
    options.blockSize = kBlock;
    ContainerBuilder builder(options);
    builder.addSparseFile("given.img", 5, size, {{kTable + 3, data}});
    builder.addLocalSparseImage("local.img", scratch.file("thin.img"));
    const BuiltContainer built = builder.write(scratch.file("c.vbk"));
    const Container c(scratch.file("c.vbk"));
    // Both files' data tables share the data block's record and one zero-block record.
    EXPECT_EQ(built.blockstoreCount, 2u) << "the data block and the zero block the data table lists";

    for (const char* name : {"given.img", "local.img"}) {
        SCOPED_TRACE(name);
        const auto& file = built.files.at(name);
        EXPECT_EQ(file.size, size);
        ASSERT_EQ(file.blockstoreIndices.size(), 2 * kTable + 5);
        EXPECT_EQ(file.blockstoreIndices[0], ~uint64_t(0));
        // Only the data table writes entries, so only its kTable blocks have entry offsets.
        EXPECT_EQ(file.entryOffsets.size(), kTable) << "entries for the data table only";
        const std::vector<PageRef> descriptorPages = c.refs(c.page(built, file.tableRef));
        ASSERT_EQ(descriptorPages.size(), 1u);
        const ByteSpan descriptors = c.page(built, descriptorPages[0]);
        struct Expect {
            bool sparse;
            uint64_t entries;
        };
        const Expect expected[] = {{true, kTable}, {false, kTable}, {true, 5}};
        for (size_t d = 0; d < 3; ++d) {
            const ByteSpan descriptor = descriptors.sub(d * file_table::kDescriptorSize, file_table::kDescriptorSize);
            // A sparse table's reference is the 64-bit -1.
            EXPECT_EQ(descriptor.u64le(file_table::kDescriptorTablePage) == ~uint64_t(0), expected[d].sparse) << d;
            EXPECT_EQ(descriptor.u64le(file_table::kDescriptorEntries), expected[d].entries) << d;
            // The byte count is entries × block size, also for the short last table, because the
            // file size is a whole number of blocks.
            EXPECT_EQ(descriptor.u64le(file_table::kDescriptorBytes), expected[d].entries * kBlock) << d;
        }
        EXPECT_EQ(descriptors.u64le(3 * file_table::kDescriptorSize + file_table::kDescriptorEntries), 0u)
            << "no fourth table";
    }
}

namespace {

// The pages of a chain of the chained layout from `first`, each page's next
// reference at 0; a chain that leads back fails the test. The last page's
// next reference must be all ones.
std::vector<PageRef> chainFrom(const Container& c, const BuiltContainer& built, PageRef first)
{
    // Packed references already visited detect a chain that leads back to itself.
    std::vector<PageRef> chain;
    std::set<uint64_t> seen;
    PageRef ref = first;
    for (;;) {
        if (!seen.insert(ref.packed()).second) {
            ADD_FAILURE() << "the chain leads back to page " << ref.page << " of bank " << ref.bank;
            return chain;
        }
        chain.push_back(ref);
        const ByteSpan page = c.page(built, ref);
        // The end is recognised by the first u32 alone, and the full 64 bits are then expected to
        // be ones.
        if (page.u32le(0) == page_ref::kEndPage) {
            EXPECT_EQ(page.u64le(0), ~uint64_t(0)) << "the last page's next reference is all ones";
            return chain;
        }
        ref = PageRef{page.u32le(0), page.u32le(4)};
    }
}

// In the chained layout a page's first 8 bytes hold the next reference, so entries begin at byte
// 8.
constexpr uint32_t kChainedEntries = 8;

} // namespace

// Format 9: folders of 21 items a page, block tables of 170 descriptors and 88
// entries a page, blockstores of 68 descriptors a page, every one a chain of
// pages whose entries start at byte 8.
TEST(ContainerBuilder, ChainedLayoutWritesEveryVectorAsAChainOfPagesFromByte8)
{
    constexpr uint32_t kBlock = 4096;
    Scratch scratch;
    // forFormat(9) gives a bank capacity of 2976. Only the block size is changed from it.
    BuilderOptions options = BuilderOptions::forFormat(9);
    options.blockSize = kBlock;
    ContainerBuilder builder(options);
    for (int i = 0; i < 25; ++i)
        builder.addFile("f" + std::to_string(i), 3, patternData(10 + size_t(i), uint32_t(i)));
    builder.addFolder("A/B");
    const std::vector<uint8_t> data = patternData(1200 * kBlock + 100, 3);
    builder.addFile("A/big.bin", 3, data);
    const BuiltContainer built = builder.write(scratch.file("c.vbk"));
    const Container c(scratch.file("c.vbk"));

    // The root: 26 items, 21 on its first page and 5 on its second.
    const std::vector<PageRef> root = chainFrom(c, built, built.rootRef);
    ASSERT_EQ(root.size(), 2u);
    std::vector<std::string> names;
    ByteSpan folderA;
    for (size_t p = 0; p < root.size(); ++p) {
        const ByteSpan page = c.page(built, root[p]);
        const uint32_t count = p == 0 ? 21 : 5;
        for (uint32_t i = 0; i < count; ++i) {
            const ByteSpan item = page.sub(kChainedEntries + i * directory::kItemSize, directory::kItemSize);
            names.emplace_back(reinterpret_cast<const char*>(item.data() + directory::kName),
                               item.u32le(directory::kNameLength));
            if (item.u32le(directory::kType) == directory::kTypeFolder)
                folderA = item;
        }
        if (count < 21) {
            EXPECT_EQ(page.u32le(kChainedEntries + count * directory::kItemSize), 0u) << "a zero item ends the page";
        }
    }
    ASSERT_EQ(names.size(), 26u);
    EXPECT_EQ(names.front(), "f0");
    EXPECT_EQ(names.back(), "A");
    ASSERT_EQ(folderA.size(), directory::kItemSize);
    // A holds B and big.bin. B, added first, is the first item of A's only page.
    EXPECT_EQ(folderA.u32le(directory::kChildCount), 2u);
    const std::vector<PageRef> aPages
        = chainFrom(c, built, {folderA.u32le(directory::kChildrenPage), folderA.u32le(directory::kChildrenBank)});
    ASSERT_EQ(aPages.size(), 1u);
    const ByteSpan folderB = c.page(built, aPages[0]).sub(kChainedEntries, directory::kItemSize);
    EXPECT_EQ(folderB.u32le(directory::kType), directory::kTypeFolder);
    EXPECT_EQ(folderB.u32le(directory::kChildCount), 0u);
    const std::vector<PageRef> bPages
        = chainFrom(c, built, {folderB.u32le(directory::kChildrenPage), folderB.u32le(directory::kChildrenBank)});
    ASSERT_EQ(bPages.size(), 1u) << "an empty folder has one page";
    // The empty folder's page has a zero item at byte 8.
    EXPECT_EQ(c.page(built, bPages[0]).u32le(kChainedEntries), 0u);

    // The blockstore: 25 + 1201 descriptors, 68 a page.
    const std::vector<PageRef> blockstore = chainFrom(c, built, built.blockstoreRef);
    // 25 one-block files and 1201 distinct blocks of big.bin make 1226 records. At 68 a page that
    // is 18 full pages (1224) and 2 on a 19th.
    ASSERT_EQ(built.blockstoreCount, 1226u);
    ASSERT_EQ(blockstore.size(), 19u);
    std::vector<ByteSpan> records;
    // Stops at blockstoreCount, so the empty slots of the last page are not collected.
    for (const PageRef& ref : blockstore)
        for (uint32_t d = 0; d < 68 && records.size() < built.blockstoreCount; ++d)
            records.push_back(c.page(built, ref).sub(kChainedEntries + d * block_descriptor::kSize, block_descriptor::kSize));
    for (size_t r = 0; r < records.size(); ++r) {
        ASSERT_EQ(records[r].u8(block_descriptor::kKind), block_descriptor::kKindInUse) << "record " << r;
        ASSERT_EQ(records[r].u64le(block_descriptor::kOffset), built.blockOffsets[r]) << "record " << r;
    }
    // 1226 mod 68 = 2, so the descriptor after the two on the last page must be zero.
    EXPECT_EQ(c.page(built, blockstore.back()).u8(kChainedEntries + (1226 % 68) * block_descriptor::kSize), 0u)
        << "the last page ends after its descriptors";

    // The file: one page of two table descriptors; tables of 13 and 2 pages.
    const auto& file = built.files.at("A/big.bin");
    const std::vector<PageRef> descriptorPages = chainFrom(c, built, file.tableRef);
    ASSERT_EQ(descriptorPages.size(), 1u);
    const ByteSpan descriptors = c.page(built, descriptorPages[0]).sub(kChainedEntries, kPageSize - kChainedEntries);
    const uint64_t expectedEntries[] = {1088, 113};
    // At 88 entries a page, 1088 entries take 13 pages (12 full, 32 on the last) and 113 take 2.
    const size_t expectedPages[] = {13, 2};
    std::vector<uint64_t> entryOffsets;
    size_t block = 0;
    for (uint32_t t = 0; t < 2; ++t) {
        const ByteSpan descriptor = descriptors.sub(t * file_table::kDescriptorSize, file_table::kDescriptorSize);
        EXPECT_EQ(descriptor.u64le(file_table::kDescriptorEntries), expectedEntries[t]);
        const std::vector<PageRef> table = chainFrom(c, built, {descriptor.u32le(0), descriptor.u32le(4)});
        ASSERT_EQ(table.size(), expectedPages[t]);
        for (uint64_t e = 0; e < expectedEntries[t]; ++e, ++block) {
            // Entry e lies on page e / 88 at 8 + (e mod 88) × entry size. Entry 100 is the 12th
            // entry of page 1.
            const PageRef page = table[e / 88];
            const uint32_t at = uint32_t(kChainedEntries + (e % 88) * file_table::kEntrySize);
            entryOffsets.push_back(ContainerBuilder::pageOffset(built, page) + at);
            const ByteSpan entry = c.page(built, page).sub(at, file_table::kEntrySize);
            const size_t length = std::min<size_t>(kBlock, data.size() - block * kBlock);
            ASSERT_EQ(entry.u32le(file_table::kEntryLength), length) << "block " << block;
            ASSERT_EQ(entry.u8(file_table::kEntryKind), 0u) << "block " << block;
            ASSERT_EQ(entry.u64le(file_table::kEntryBlockstoreIndex), file.blockstoreIndices[block]);
            const Md5::Digest hash = Md5::Compute(data.data() + block * kBlock, length);
            ASSERT_TRUE(std::equal(hash.begin(), hash.end(), entry.sub(file_table::kEntryHash, 16).data()));
            // A table entry's hash equals the hash in the blockstore record it names.
            ASSERT_TRUE(std::equal(hash.begin(), hash.end(),
                                   records.at(size_t(file.blockstoreIndices[block])).sub(block_descriptor::kHash, 16).data()));
        }
    }
    EXPECT_EQ(descriptors.u64le(2 * file_table::kDescriptorSize + file_table::kDescriptorEntries), 0u) << "no third table";
    EXPECT_EQ(entryOffsets, file.entryOffsets);
}

// Before format 12 a sparse table's blocks are entries of kind 1 without
// data: the hash of their zeros, blockstore index 0; every block has an entry.
TEST(ContainerBuilder, ChainedLayoutWritesSparseTablesAsEntriesWithoutData)
{
    constexpr uint32_t kBlock = 4096;
    constexpr uint64_t kTable = file_table::kEntriesPerTable;
    Scratch scratch;
    BuilderOptions options = BuilderOptions::forFormat(9);
    options.blockSize = kBlock;
    ContainerBuilder builder(options);
    const uint64_t blocks = 2 * kTable + 5;
    // 1000 bytes short of whole blocks: the last block, in the third table, is 3096 bytes long.
    builder.addSparseFile("thin.img", 5, blocks * kBlock - 1000, {{kTable + 3, patternData(kBlock, 9)}});
    const BuiltContainer built = builder.write(scratch.file("c.vbk"));
    const Container c(scratch.file("c.vbk"));
    EXPECT_EQ(built.blockstoreCount, 2u) << "the data block and the zero block the data table lists";
    const auto& file = built.files.at("thin.img");
    ASSERT_EQ(file.entryOffsets.size(), blocks);
    const std::vector<uint8_t> zeros(kBlock, 0);
    const Md5::Digest zerosHash = Md5::Compute(zeros.data(), zeros.size());
    const Md5::Digest shortZerosHash = Md5::Compute(zeros.data(), kBlock - 1000);
    for (uint64_t b = 0; b < blocks; ++b) {
        const ByteSpan entry = c.span().sub(file.entryOffsets[b], file_table::kEntrySize);
        // The first and third tables hold no data. The second holds the data block and zeros.
        const bool sparse = b < kTable || b >= 2 * kTable;
        const bool last = b + 1 == blocks;
        ASSERT_EQ(entry.u32le(file_table::kEntryLength), last ? kBlock - 1000 : kBlock) << "block " << b;
        ASSERT_EQ(entry.u8(file_table::kEntryKind), sparse ? 1u : 0u) << "block " << b;
        if (!sparse)
            continue;
        EXPECT_EQ(entry.u64le(file_table::kEntryBlockstoreIndex), 0u) << "block " << b;
        // The last sparse entry hashes only its 3096 zero bytes.
        const Md5::Digest& hash = last ? shortZerosHash : zerosHash;
        ASSERT_TRUE(std::equal(hash.begin(), hash.end(), entry.sub(file_table::kEntryHash, 16).data())) << "block " << b;
    }

    ContainerBuilder incremental(BuilderOptions::forFormat(9));
    incremental.addIncrementDisk("disk.img", 4 * 1048576, {{1, patternData(1048576, 1)}});
    // Adding an incremental disk in format 9 is accepted; only write rejects it, with
    // std::invalid_argument.
    EXPECT_THROW(incremental.write(scratch.file("i.vbk")), std::invalid_argument)
        << "incremental disks are written only in the indexed layout";
}

// Both layouts write the fields the product writes in the header, the slots
// and the directory items, whatever the engine reads of them.
TEST(ContainerBuilder, HeaderSlotsAndItemsCarryTheProductsFields)
{
    for (uint32_t format : {13u, 9u}) {
        SCOPED_TRACE("format " + std::to_string(format));
        // Format 13 uses the indexed layout and 9 the chained one. The expectations that differ
        // between them depend on this flag.
        const bool chained = format < 12;
        Scratch scratch;
        ContainerBuilder builder(BuilderOptions::forFormat(format));
        builder.addFolder("dir/empty");
        builder.addFile("dir/a.bin", 3, patternData(2 * 1048576 + 5, 1));
        const BuiltContainer built = builder.write(scratch.file("c.vbk"));
        const Container c(scratch.file("c.vbk"));

        const ByteSpan header = c.span().sub(0, kPageSize);
        EXPECT_EQ(header.u32le(header::kFormatVersion), format);
        EXPECT_EQ(header.u32le(4), 1u);
        EXPECT_EQ(header.u32le(8), 3u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data() + 12), 4), std::string("md5\0", 4));
        EXPECT_EQ(header.u32le(header::kSnapshotFormat), 9u);
        EXPECT_EQ(header.u32le(header::kBlockSize), 0x100000u);
        EXPECT_EQ(header.u8(header::kClusterAlign), 3u);

        // forFormat sets the capacity, and the second slot's offset follows from it through
        // secondSlotOffset.
        const uint32_t capacity = chained ? 2976 : 32512;
        ASSERT_EQ(builder.options().bankCapacity, capacity);
        for (uint64_t at : {slot::kPrimaryOffset, ContainerBuilder::secondSlotOffset(capacity)}) {
            SCOPED_TRACE("slot at " + std::to_string(at));
            const ByteSpan s = c.span().sub(at, kPageSize);
            EXPECT_EQ(s.u32le(slot::kValidity), 1u);
            EXPECT_EQ(s.u32le(slot::kBanksInUse), built.banks.size());
            EXPECT_EQ(s.u32le(slot::kStoredWord24), 1u);
            EXPECT_EQ(s.u32le(slot::kStoredWord34), built.blockstoreCount);
            EXPECT_EQ(s.u32le(0x3C), 2u);
            EXPECT_EQ(s.u32le(0x48), chained ? 2u : 1u);
            // The slot holds 6 words of ones in the chained layout and 8 in the indexed one, each
            // run followed by a zero word.
            const uint32_t propertyWords = chained ? 6 : 8;
            for (uint32_t w = 0; w < propertyWords; ++w)
                EXPECT_EQ(s.u32le(0x4C + 4 * w), 0xFFFFFFFFu) << "property word " << w;
            EXPECT_EQ(s.u32le(0x4C + 4 * propertyWords), 0u);
            EXPECT_EQ(s.u32le(slot::kBankCapacity), capacity);
            EXPECT_EQ(s.u32le(slot::kBankCount), built.banks.size());
        }

        BackupStorage storage;
        std::filesystem::create_directories(scratch.file("work"));
        storage.SetWorkRoot(scratch.file("work"));
        ASSERT_TRUE(storage.Open(scratch.file("c.vbk")).ok());
        ASSERT_EQ(storage.Parse(TaskContext::Silent()), ParseOutcome::Parsed);
        std::vector<DirItemRecord> root, dir;
        // Both layouts are read through the engine from the root reference that write returned.
        ASSERT_EQ(storage.ReadFolder(built.rootRef.page, built.rootRef.bank, root), 1);
        const ByteSpan folder = root[0].span();
        EXPECT_EQ(folder.u64le(136), ~uint64_t(0)) << "no properties";
        EXPECT_EQ(folder.u32le(directory::kChildCount), 2u);
        ASSERT_EQ(storage.ReadFolder(root[0].childrenRef().page, root[0].childrenRef().bank, dir), 2);
        EXPECT_EQ(dir[0].name(), "empty");
        const ByteSpan file = dir[1].span();
        EXPECT_EQ(dir[1].name(), "a.bin");
        EXPECT_EQ(file.u64le(136), ~uint64_t(0)) << "no properties";
        EXPECT_EQ(file.u32le(148), 0x1000000u);
        // 2 MiB + 5 bytes at 1 MiB blocks are 3 blocks.
        EXPECT_EQ(file.u32le(160), 3u) << "the file's blocks";
        EXPECT_EQ(file.u64le(directory::kSize), 2 * 1048576 + 5u);
        EXPECT_EQ(file.u64le(176), ~uint64_t(0));
        // The engine's table reference for the file is the one write returned.
        EXPECT_EQ(dir[1].tableRef(), built.files.at("dir/a.bin").tableRef);
    }
}
