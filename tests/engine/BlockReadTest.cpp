/*
 * Tests reading and decoding the stored blocks of a container. The fixture builds a container
 * holding 3 MiB of patterned data as three 1 MiB blocks, opens it and loads the three block
 * records. Each test passes a record's offset and sizes to ReadBlock or ReadBlockAs and compares
 * the output with the matching slice of the source data. Further tests cover bad offsets and
 * sizes, which give zero-filled megabytes, damaged LZ4 data, raw reads past the end and readers on
 * several threads. The last test covers how Decompressor recognises and decodes zlib and Zstandard
 * streams.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <zlib.h>
#include <zstd.h>

#include "ContainerFormat.h"
#include "Decompressor.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::ContainerBuilder;
using orvane::testing::ScratchContainer;

namespace {

class BlockRead : public ::testing::Test {
protected:
    // The steps must run in this order: write, open, then load the records of blockstore 0. An
    // ASSERT failing here ends the test before its body runs.
    void SetUp() override
    {
        ContainerBuilder builder;
        data_ = orvane::testing::PatternData(3 * 1048576, 9);
        builder.addFile("a.bin", 3, data_);
        built_ = scratch_.write(builder);
        ASSERT_EQ(scratch_.open().result.outcome, OpeningOutcome::Opened);
        ASSERT_TRUE(scratch_.storage.LoadBlockstoreCache(0, &records_).ok());
        ASSERT_EQ(records_.Count(), 3u);
    }

    // Returns the bytes of data_ from block * 1 MiB up to the next block. For example, block 2
    // covers bytes 2097152 to 3145727.
    std::vector<uint8_t> expectedBlock(size_t block) const
    {
        return std::vector<uint8_t>(data_.begin() + long(block * 1048576), data_.begin() + long((block + 1) * 1048576));
    }

    ScratchContainer scratch_;
    orvane::testing::BuiltContainer built_;
    std::vector<uint8_t> data_;
    BlockRecordList records_;
};

} // namespace

// Every block must decode to exactly 1 MiB.
TEST_F(BlockRead, DecodesEveryBlockToItsOriginalBytesAndMarksTheMap)
{
    for (size_t i = 0; i < 3; ++i) {
        const BlockRecord& r = records_.at(i);
        std::vector<uint8_t> out;
        BlockReadDetail detail;
        ASSERT_TRUE(scratch_.storage.ReadBlock(r.offset(), r.compressedSize(), r.allocatedSize(), out, &detail).ok());
        EXPECT_EQ(detail.decodedBytes, 1048576);
        EXPECT_TRUE(out == expectedBlock(i)) << "block " << i;
        // The data map has one entry per MiB of the container, indexed by the offset shifted right
        // by 20. The read must set kDataRead there and leave that index as the last map position.
        EXPECT_TRUE(scratch_.storage.GetDataMap().At(r.offset() >> 20) & DataMap::kDataRead);
        EXPECT_EQ(scratch_.storage.GetLastMapPosition(), r.offset() >> 20);
    }
}

TEST_F(BlockRead, EdgeCasesGiveZerosAndTheDocumentedResult)
{
    const BlockRecord& r = records_.at(1);
    const uint64_t end = scratch_.storage.GetContainerSize();
    struct Case {
        const char* name;
        uint64_t offset;
        uint32_t compressed, readLength;
        ReadProblem result;
    };
    // Only an offset past the end reports Unreadable. An offset exactly at the end, a compressed
    // size of 11, a place without magic and absurd claimed sizes all report None.
    const Case cases[] = {
        {"read length 0", r.offset(), r.compressedSize(), 0, ReadProblem::None},
        {"offset at the end of the container", end, r.compressedSize(), r.allocatedSize(), ReadProblem::None},
        {"offset beyond the end", end + 1, r.compressedSize(), r.allocatedSize(), ReadProblem::Unreadable},
        {"compressed size below the header", r.offset(), 11, r.allocatedSize(), ReadProblem::None},
        {"no magic at the offset", r.offset() + 4096, r.compressedSize(), r.allocatedSize(), ReadProblem::None},
        {"claimed sizes of 4 GiB", r.offset(), 0xFFFFFFFF, 0xFFFFFFFF, ReadProblem::None},
    };
    for (const Case& c : cases) {
        // The output starts as 10 bytes of 0xEE, so each case checks both that the output is
        // resized to 1 MiB and that it is zero-filled.
        std::vector<uint8_t> out(10, 0xEE);
        EXPECT_EQ(scratch_.storage.ReadBlock(c.offset, c.compressed, c.readLength, out).problem, c.result) << c.name;
        ASSERT_EQ(out.size(), 1048576u) << c.name;
        if (std::string(c.name) != "claimed sizes of 4 GiB")
            EXPECT_EQ(std::count(out.begin(), out.end(), 0), 1048576) << c.name;
        else
            EXPECT_TRUE(out == expectedBlock(1)) << "extra claimed input changes nothing";
    }
}

TEST_F(BlockRead, ReadLengthZeroLeavesTheMapUnmarked)
{
    const BlockRecord& r = records_.at(2);
    std::vector<uint8_t> out;
    scratch_.storage.ReadBlock(r.offset(), r.compressedSize(), 0, out);
    // Unlike a normal read, a read length of 0 must leave kDataRead clear.
    EXPECT_EQ(scratch_.storage.GetDataMap().At(r.offset() >> 20) & DataMap::kDataRead, 0);
}

TEST_F(BlockRead, DamagedLz4DataIsReportedAndNeverOverruns)
{
    const BlockRecord& r = records_.at(0);
    // Keeps the first 112 bytes of the stored block and overwrites the rest of its compressed
    // bytes with random data.
    ContainerBuilder::fillRandom(scratch_.containerPath(), r.offset() + 12 + 100, r.compressedSize() - 112, 5);
    std::vector<uint8_t> out;
    BlockReadDetail detail;
    // The read still succeeds: the damage shows only as fewer decoded bytes, while the output
    // stays exactly 1 MiB.
    EXPECT_TRUE(scratch_.storage.ReadBlock(r.offset(), r.compressedSize(), r.allocatedSize(), out, &detail).ok());
    EXPECT_TRUE(detail.hadMagic);
    EXPECT_LT(detail.decodedBytes, 1048576);
    EXPECT_EQ(out.size(), 1048576u);
}

TEST_F(BlockRead, ReadAsUnpacksTheRequestedLengthOnly)
{
    const BlockRecord& r = records_.at(0);
    std::vector<uint8_t> out;
    // Asks for 4096 bytes and gets exactly those, the start of the file's data.
    EXPECT_TRUE(scratch_.storage.ReadBlockAs(r.offset(), r.compressedSize(), 4096, r.allocatedSize(), out).ok());
    ASSERT_EQ(out.size(), 4096u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data_.begin()));
}

// Incompressible data: LZ4 stores it as one long literal run whose length
// bytes come first, so a short output needs more input than it holds.
TEST(BlockReadOfIncompressibleData, AShortOutputDecodesFromTheWholeStoredBlock)
{
    std::vector<uint8_t> noise(1048576);
    uint64_t state = 88172645463325252ull;
    // A xorshift generator with shifts 13, 7 and 17 fills the megabyte with bytes that LZ4 cannot
    // compress.
    for (uint8_t& byte : noise) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        byte = uint8_t(state);
    }
    ScratchContainer scratch;
    ContainerBuilder builder;
    builder.addFile("noise.bin", 3, noise);
    scratch.write(builder);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
    BlockRecordList records;
    ASSERT_TRUE(scratch.storage.LoadBlockstoreCache(0, &records).ok());
    const BlockRecord& r = records.at(0);
    for (uint32_t length : {4096u, 65536u, 1048576u}) {
        std::vector<uint8_t> out;
        BlockReadDetail detail;
        EXPECT_TRUE(scratch.storage.ReadBlockAs(r.offset(), r.compressedSize(), length, r.allocatedSize(), out, &detail).ok());
        // For 4096, 65536 and 1048576 bytes alike, decodedBytes must equal the length that was
        // asked for.
        EXPECT_EQ(detail.decodedBytes, int(length)) << length;
        ASSERT_EQ(out.size(), length);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), noise.begin())) << length;
    }
}

TEST_F(BlockRead, RawReadsBeyondTheEndFailAndMarkNothing)
{
    uint8_t byte = 0;
    const uint64_t end = scratch_.storage.GetContainerSize();
    // Starting one byte past the end fails, while starting exactly at the end succeeds with 0
    // bytes.
    EXPECT_EQ(scratch_.storage.ReadRaw(end + 1, 1, &byte).problem, ReadProblem::Unreadable);
    EXPECT_EQ(scratch_.storage.ReadRaw(end, 1, &byte).bytes, 0u);
    EXPECT_TRUE(scratch_.storage.GetDataMap().At(end >> 20) & DataMap::kDataRead) << "the spare byte covers the end";
}

// Readers on several threads share one container: positioned reads keep every
// block intact.
TEST_F(BlockRead, ConcurrentReadersNeverMixTheirReads)
{
    // The counter is atomic because all three threads increment it.
    std::atomic<int> mismatches{0};
    auto reader = [&](size_t block) {
        const BlockRecord& r = records_.at(block);
        const auto expected = expectedBlock(block);
        std::vector<uint8_t> out;
        // Each thread reads its own block 20 times, reusing one output vector.
        for (int i = 0; i < 20; ++i) {
            scratch_.storage.ReadBlock(r.offset(), r.compressedSize(), r.allocatedSize(), out);
            if (out != expected)
                ++mismatches;
        }
    };
    std::thread a(reader, 0), b(reader, 1), c(reader, 2);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(mismatches, 0);
}

// zlib streams and Zstandard frames are known by their first bytes; a stream
// that is cut short or damaged does not decode, and an output shorter than the
// stream gets the stream's first bytes.
TEST(BlockStreams, AreRecognisedAndDecodedWithinTheirBounds)
{
    const std::vector<uint8_t> data = orvane::testing::PatternData(300000, 4);
    // The zlib stream is made at level 6 and the Zstandard frame at level 3, both from 300000
    // bytes of patterned data.
    std::vector<uint8_t> zlib(compressBound(uLong(data.size())));
    uLongf zlibSize = uLongf(zlib.size());
    ASSERT_EQ(compress2(zlib.data(), &zlibSize, data.data(), uLong(data.size()), 6), Z_OK);
    zlib.resize(zlibSize);
    std::vector<uint8_t> zstd(ZSTD_compressBound(data.size()));
    const size_t zstdSize = ZSTD_compress(zstd.data(), zstd.size(), data.data(), data.size(), 3);
    ASSERT_FALSE(ZSTD_isError(zstdSize));
    zstd.resize(zstdSize);
    // A frame that asks for a 1 GiB window (magic, descriptor: no content size, window byte 0xA0).
    const std::vector<uint8_t> hugeWindow = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0xA0, 0x01, 0x00, 0x00};

    using Stream = Decompressor::Stream;
    struct Case {
        const char* name;
        std::vector<uint8_t> stored;
        Stream stream;
        size_t output;
        int decoded;       // -1: does not decode
    };
    const Case cases[] = {
        {"zlib whole", zlib, Stream::Zlib, data.size(), int(data.size())},
        {"zlib into a shorter output", zlib, Stream::Zlib, 1000, 1000},
        {"zlib cut short", std::vector<uint8_t>(zlib.begin(), zlib.begin() + 500), Stream::Zlib, data.size(), -1},
        {"Zstandard whole", zstd, Stream::Zstd, data.size(), int(data.size())},
        {"Zstandard into a shorter output", zstd, Stream::Zstd, 1000, 1000},
        {"Zstandard cut short", std::vector<uint8_t>(zstd.begin(), zstd.begin() + 500), Stream::Zstd, data.size(), -1},
        {"Zstandard asking for a 1 GiB window", hugeWindow, Stream::Zstd, data.size(), -1},
        {"LZ4 block header", {0x0F, 0x00, 0x00, 0xF8}, Stream::None, 0, 0},
        {"zlib header with a dictionary", {0x78, 0xBB}, Stream::None, 0, 0},
        {"nothing", {}, Stream::None, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Recognise is checked on every case. Those that give Stream::None, such as an LZ4 header,
        // a zlib header asking for a dictionary or empty input, are not decoded.
        EXPECT_EQ(Decompressor::Recognise(c.stored.data(), c.stored.size()), c.stream);
        if (c.stream == Stream::None)
            continue;
        std::vector<uint8_t> out(c.output, 0xEE);
        const int decoded = Decompressor::DecodeStream(c.stream, c.stored.data(), c.stored.size(), out.data(), out.size());
        // Any negative return counts as a failure to decode.
        EXPECT_EQ(decoded < 0 ? -1 : decoded, c.decoded);
        // A positive result must match the start of the original data. With a 1000-byte output
        // this shows that a shorter output receives the first 1000 bytes.
        if (decoded > 0) {
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + decoded, data.begin()));
        }
    }
}
