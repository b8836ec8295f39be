// Every command that reads block data checks each block by default (the
// CRC-32C of LZ4 blocks, the MD5 of plain ones), names a block that fails,
// writes zeros for it and exits 2; --no-verify skips the checks, --verify adds
// the MD5 of every block. Blocks the record or the table rule out, and blocks
// of other compression kinds, are named the same way.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "CliRunner.h"
#include "ContainerFormat.h"
#include "Md5.h"
#include "TestContainers.h"

using orvane::testing::BlockCoding;
using orvane::testing::BuiltContainer;
using orvane::testing::ContainerBuilder;
using orvane::testing::FileOptions;
using orvane::testing::NoiseData;
using orvane::testing::PatternData;
using orvane::testing::ReadWholeFile;
using orvane::testing::TempDir;

namespace {

// Blocks are one MiB here: block n covers bytes n*kMiB up to (n+1)*kMiB, so block 1 shows as
// "bytes 1048576-2097151" in messages.
constexpr uint64_t kMiB = 1048576;
constexpr uint16_t kZstdKind = 9;   // the kind a test records its Zstandard blocks under

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Low byte first, cut to width: littleEndian(0x0102, 4) gives {0x02, 0x01, 0x00, 0x00}, and bits
// past width are dropped.
std::vector<uint8_t> littleEndian(uint64_t value, size_t width)
{
    std::vector<uint8_t> bytes(width);
    for (size_t i = 0; i < width; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
    return bytes;
}

// Checks the half-open range [from, to); unlike sameBytes it doesn't check the size, so the caller
// keeps to within bytes.
bool allZero(const std::vector<uint8_t>& bytes, uint64_t from, uint64_t to)
{
    return std::all_of(bytes.begin() + long(from), bytes.begin() + long(to), [](uint8_t b) { return b == 0; });
}

// Returns false when got is shorter than to, instead of reading past it; want must hold at least
// to bytes.
bool sameBytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, uint64_t from, uint64_t to)
{
    return got.size() >= to && std::equal(got.begin() + long(from), got.begin() + long(to), want.begin() + long(from));
}

// XOR with the nonzero 0x5A always gives a different value; only that one byte of the file is
// rewritten.
void flipByte(const std::string& path, uint64_t offset)
{
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    ContainerBuilder::overwrite(path, offset, {uint8_t(bytes.at(offset) ^ 0x5A)});
}

// The container offset of the blockstore descriptor of the block stored at
// `blockOffset`: found by its in-use kind and its offset field.
uint64_t descriptorOf(const std::string& path, uint64_t blockOffset)
{
    namespace bd = orvane::format::block_descriptor;
    // The 8-byte offset may also appear inside block data, so a match counts only when the byte
    // kOffset before it is the in-use kind; the position check keeps that subtraction from going
    // below zero. The first match wins, and 0 is returned after a failure.
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    const std::vector<uint8_t> field = littleEndian(blockOffset, 8);
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), field.begin(), field.end())) != bytes.end(); ++at) {
        const uint64_t position = uint64_t(at - bytes.begin());
        if (position >= bd::kOffset && bytes[position - bd::kOffset] == bd::kKindInUse)
            return position - bd::kOffset;
    }
    ADD_FAILURE() << "no descriptor names offset " << blockOffset;
    return 0;
}

// Every command runs with the temp folder as its working folder, and output() names files inside
// it.
class BlockCheckCommands : public ::testing::Test {
protected:
    CommandResult run(const std::vector<std::string>& args) { return RunCli(dir_.path(), args); }
    std::string output(const std::string& name) const { return dir_.file(name); }

    TempDir dir_;
};

} // namespace

// One byte flipped inside a block's stored data: an LZ4 block's payload (it
// still decodes, to other bytes) or a plain block. Every reading command names
// it by default and writes zeros for it; --no-verify writes what it decodes to.
TEST_F(BlockCheckCommands, AFlippedByteIsNamedAndWrittenAsZerosUnlessChecksAreOff)
{
    struct Case {
        const char* name;
        bool plain;
        const char* reason;
    };
    // Each reason matches the check the block gets: CRC-32C for LZ4 blocks, MD5 for plain ones.
    const Case cases[] = {{"LZ4 payload", false, "CRC-32C mismatch"}, {"plain block", true, "MD5 mismatch"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 2 MiB + 3000 bytes makes three blocks, the last one 3000 bytes, so the damaged block 1
        // has an intact block on each side.
        const std::vector<uint8_t> data = NoiseData(2 * kMiB + 3000, 11);
        ContainerBuilder builder;
        FileOptions options;
        options.plain = c.plain;
        builder.addFile("f.bin", 3, data, options);
        const std::string path = dir_.file(std::string(c.plain ? "plain" : "lz4") + ".vbk");
        const BuiltContainer built = builder.write(path);
        // Block 1 of the file is stored as some blockstore record; extract names the file's block
        // number, while dump-blockstore and block name the record number.
        const uint64_t record = built.files.at("f.bin").blockstoreIndices.at(1);
        const uint64_t blockOffset = built.blockOffsets.at(record);
        // For LZ4 the flip skips the block header so it lands 100000 bytes into the payload; a
        // plain block has no header.
        flipByte(path, blockOffset + (c.plain ? 0 : orvane::format::compressed_block::kHeaderSize) + 100000);

        // The empty string runs with the default checks, so both the default and --verify must
        // catch the flip.
        for (const char* check : {"--verify", ""}) {
            std::vector<std::string> args = {"extract", path, "f.bin", "-o", output("f.out")};
            if (*check)
                args.push_back(check);
            const auto r = run(args);
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_TRUE(contains(r.err, "block 1 (bytes 1048576-2097151): " + std::string(c.reason) + "; written as zeros"))
                << r.err;
            const auto got = ReadWholeFile(output("f.out"));
            ASSERT_EQ(got.size(), data.size());
            EXPECT_TRUE(allZero(got, kMiB, 2 * kMiB));
            // Only block 1 is zeroed; the bytes on both sides match the source.
            EXPECT_TRUE(sameBytes(got, data, 0, kMiB) && sameBytes(got, data, 2 * kMiB, data.size()));
        }
        const auto unchecked = run({"extract", path, "f.bin", "-o", output("f.out"), "--no-verify"});
        EXPECT_EQ(unchecked.status, 0) << unchecked.err;
        const auto wrong = ReadWholeFile(output("f.out"));
        // Shows the damage is real: with checks off, block 1 comes out different from the source.
        EXPECT_FALSE(sameBytes(wrong, data, kMiB, 2 * kMiB)) << "without checks the flipped byte gets through";

        // dump-blockstore names the record and its container offset, and zeroes that record's MiB
        // slot at record*kMiB in the dump.
        const std::string where = "blockstore record " + std::to_string(record) + " (offset " + std::to_string(blockOffset) + "): ";
        const auto dump = run({"dump-blockstore", path, "-o", output("dump.raw")});
        EXPECT_EQ(dump.status, 2);
        EXPECT_TRUE(contains(dump.err, where + c.reason + "; written as zeros")) << dump.err;
        const auto dumped = ReadWholeFile(output("dump.raw"));
        EXPECT_TRUE(allZero(dumped, record * kMiB, (record + 1) * kMiB));
        EXPECT_EQ(run({"dump-blockstore", path, "-o", output("dump.raw"), "--no-verify"}).status, 0);

        const auto block = run({"block", path, std::to_string(record), "-o", output("block.bin")});
        EXPECT_EQ(block.status, 2);
        EXPECT_TRUE(contains(block.err, c.reason)) << block.err;
        EXPECT_EQ(run({"block", path, std::to_string(record), "-o", output("block.bin"), "--no-verify"}).status, 0);
        // Record 0 holds the file's undamaged first block, so it comes out with status 0.
        EXPECT_EQ(run({"block", path, "0", "-o", output("block.bin")}).status, 0) << "an intact block";
    }
}

TEST_F(BlockCheckCommands, VerifyAndNoVerifyExcludeEachOther)
{
    // Status 1 marks a bad argument, apart from the 2 that marks damaged data.
    const auto r = run({"extract", "x.vbk", "f.bin", "-o", output("f.out"), "--verify", "--no-verify"});
    EXPECT_EQ(r.status, 1) << "an argument error, like any other bad argument";
    EXPECT_NE(r.err.find("--no-verify"), std::string::npos) << r.err;
}

// What the record or the file's table says rules a block out before its data
// is looked at: a source size short of the file's part of the block, or a
// table entry whose length is not the block size. The block is named; exit 2.
TEST_F(BlockCheckCommands, BlocksTheRecordOrTheTableRulesOutAreNamed)
{
    namespace bd = orvane::format::block_descriptor;
    struct Case {
        const char* name;
        uint64_t size;              // the file's
        uint64_t block;             // the block altered
        bool sourceSize;            // the descriptor's source size, else the table entry's length
        uint32_t value;
        const char* reason;
    };
    // A 44654-byte file is one block holding 44654 of its bytes, so a source size of 40000 is
    // short; in a 2 MiB + 10 byte file block 1 holds a whole MiB, so 4096 is short.
    const Case cases[] = {
        {"source size short of the last block", 44654, 0, true, 40000,
         "its source size 40000 is smaller than the 44654 bytes of the file it holds"},
        {"source size short of a whole block", 2 * kMiB + 10, 1, true, 4096,
         "its source size 4096 is smaller than the 1048576 bytes of the file it holds"},
        {"a 4 KiB entry under a 1 MiB block size", 3 * kMiB, 1, false, 4096,
         "its table entry gives a length of 4096 bytes, not the block size 1048576"},
        {"an entry longer than the block size", 3 * kMiB, 0, false, 2 * kMiB,
         "its table entry gives a length of 2097152 bytes, not the block size 1048576"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> data = PatternData(c.size, 5);
        ContainerBuilder builder;
        builder.addFile("f.bin", 3, data);
        const std::string path = dir_.file(std::string(c.name) + ".vbk");
        const BuiltContainer built = builder.write(path);
        const auto& file = built.files.at("f.bin");
        // Both fields are 4 bytes, little-endian; the source size goes into the descriptor found
        // from the block's offset, the length into the file's table entry for that block.
        if (c.sourceSize)
            ContainerBuilder::overwrite(
                path, descriptorOf(path, built.blockOffsets.at(file.blockstoreIndices.at(c.block))) + bd::kSourceSize,
                littleEndian(c.value, 4));
        else
            ContainerBuilder::overwrite(path, file.entryOffsets.at(c.block) + orvane::format::file_table::kEntryLength,
                                        littleEndian(c.value, 4));
        const auto r = run({"extract", path, "f.bin", "-o", output("f.out")});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(contains(r.err, "block " + std::to_string(c.block) + " (")) << r.err;
        EXPECT_TRUE(contains(r.err, c.reason)) << r.err;
        const auto got = ReadWholeFile(output("f.out"));
        ASSERT_EQ(got.size(), data.size());
        // end is clamped to the file size, so for the 44654-byte file block 0 spans 0 to 44654,
        // not a whole MiB.
        const uint64_t first = c.block * kMiB, end = std::min<uint64_t>(first + kMiB, data.size());
        EXPECT_TRUE(allZero(got, first, end));
        EXPECT_TRUE(sameBytes(got, data, 0, first) && sameBytes(got, data, end, data.size()))
            << "the other blocks keep their places";
    }
}

TEST_F(BlockCheckCommands, AZeroByteFileExtractsToAnEmptyFile)
{
    ContainerBuilder builder;
    // An empty file beside a non-empty one: the empty file must extract with status 0 and nothing
    // on stderr.
    builder.addFile("empty.txt", 3, {});
    builder.addFile("other.txt", 3, PatternData(5000, 2));
    const std::string path = dir_.file("empty.vbk");
    builder.write(path);
    const auto r = run({"extract", path, "empty.txt", "-o", output("empty.out")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_TRUE(orvane::testing::ReadWholeFile(output("empty.out")).empty());
    EXPECT_TRUE(contains(r.out, "Wrote 0 bytes")) << r.out;
}

// zlib and Zstandard blocks, behind the block header or bare, are decoded and
// taken when their MD5 holds; other kinds, and data that does not decode to
// the block's MD5, are named "not supported".
TEST_F(BlockCheckCommands, BlocksOfOtherCompressionKindsAreDecodedOrNamed)
{
    struct Case {
        const char* name;
        BlockCoding coding;
        bool damage;                // a byte of the stored data flipped
        const char* problem;        // empty: the data comes back whole
    };
    // Kind 2 is stored with LZ4 coding yet is named as not supported; damaged zlib and Zstandard
    // data no longer decodes to the block's MD5 and is named the same way.
    const Case cases[] = {
        {"zlib, kind 3, with header", {BlockCoding::Zlib, 3, true}, false, ""},
        {"zlib, kind 4, bare", {BlockCoding::Zlib, 4, false}, false, ""},
        {"Zstandard with header", {BlockCoding::Zstd, kZstdKind, true}, false, ""},
        {"Zstandard bare", {BlockCoding::Zstd, kZstdKind, false}, false, ""},
        {"run-length kind", {BlockCoding::Lz4, 2, true}, false, "compression kind 2 is not supported"},
        {"unknown kind over plain bytes", {BlockCoding::Plain, 12, true}, false, "compression kind 12 is not supported"},
        {"damaged Zstandard", {BlockCoding::Zstd, kZstdKind, false}, true, "compression kind 9 is not supported"},
        {"damaged zlib", {BlockCoding::Zlib, 3, true}, true, "compression kind 3 is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // kMiB + 20000 bytes makes two blocks, so block 1 spans bytes 1048576-1068575.
        const std::vector<uint8_t> data = PatternData(kMiB + 20000, 8);
        ContainerBuilder builder;
        FileOptions options;
        options.coding = c.coding;
        builder.addFile("f.bin", 3, data, options);
        const std::string path = dir_.file(std::string(c.name) + ".vbk");
        const BuiltContainer built = builder.write(path);
        const uint64_t record = built.files.at("f.bin").blockstoreIndices.at(1);
        // The flip is 200 bytes into the stored block, inside a header when the coding has one.
        if (c.damage)
            flipByte(path, built.blockOffsets.at(record) + 200);
        // Both runs must name a problem block; the zero check is waived for --no-verify by the ||.
        for (const char* check : {"--no-verify", "--verify"}) {
            const auto r = run({"extract", path, "f.bin", "-o", output("f.out"), check});
            const auto got = ReadWholeFile(output("f.out"));
            if (*c.problem == 0) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(got == data);
            } else {
                EXPECT_EQ(r.status, 2) << r.err;
                EXPECT_TRUE(contains(r.err, std::string("block 1 (bytes 1048576-1068575): ") + c.problem)) << r.err;
                EXPECT_TRUE(allZero(got, kMiB, data.size()) || std::string(check) == "--no-verify");
            }
        }
        const auto dump = run({"dump-blockstore", path, "-o", output("dump.raw")});
        EXPECT_EQ(dump.status, *c.problem == 0 ? 0 : 2) << dump.err;
        const auto info = run({"info", path});
        // The trailing 2 is the file's two blocks; zlib kinds show as "zlib (kind N)", all others
        // as "kind N". Kind 2 is left out of the check.
        const std::string kindName = c.coding.method == BlockCoding::Zlib ? "zlib (kind " + std::to_string(c.coding.kind) + ") 2"
                                                                          : "kind " + std::to_string(c.coding.kind) + " 2";
        if (c.coding.kind != 2) {
            EXPECT_TRUE(contains(info.out, "Compression:           " + kindName)) << info.out;
        }
    }
}

TEST_F(BlockCheckCommands, InfoCountsBlocksPerCompressionKind)
{
    ContainerBuilder builder;
    FileOptions plain;
    plain.plain = true;
    FileOptions zstd;
    zstd.coding = {BlockCoding::Zstd, kZstdKind, false};
    builder.addFile("a.bin", 3, PatternData(3 * kMiB, 1));
    builder.addFile("b.bin", 3, PatternData(5000, 2), plain);
    builder.addFile("c.bin", 3, PatternData(kMiB + 1, 3), zstd);
    const std::string path = dir_.file("mixed.vbk");
    builder.write(path);
    const auto text = run({"info", path});
    // a.bin is 3 LZ4 blocks, b.bin is 1 plain block, and c.bin at kMiB + 1 bytes is 2 kind-9
    // blocks.
    EXPECT_TRUE(contains(text.out, "Compression:           LZ4 3, kind 9 2, plain 1\n")) << text.out;
    const auto json = run({"info", path, "--json"});
    // The JSON output gives plain blocks kind 255 and the name "plain".
    EXPECT_TRUE(contains(json.out, R"("kind": 255)") && contains(json.out, R"("name": "plain")")) << json.out;
}
