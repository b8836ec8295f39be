// Hashing files on a pool of threads, and the lists of known digests files
// are marked by: digests equal to the single-pass references whatever the
// sizes and however the files finish, each file answered once by its own
// ticket, a file with bytes that could not be read left without a digest;
// lists as the checksum tools write them, and lines that are not digests.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "DigestList.h"
#include "Md5.h"
#include "MemorySource.h"
#include "NodeBytes.h"
#include "NodeHashPool.h"
#include "ProblemRangeSource.h"
#include "Sha256Hex.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::ProblemRangeSource;

namespace {

constexpr uint64_t kChunk = NodeHashPool::kChunkSize;

std::string md5Hex(const std::vector<uint8_t>& bytes)
{
    std::string hex = Md5::ToHex(Md5::Compute(bytes.data(), bytes.size()));
    std::transform(hex.begin(), hex.end(), hex.begin(), ::tolower);
    return hex;
}

DigestChoice choice(const std::string& kinds)
{
    DigestChoice parsed;
    std::string error;
    EXPECT_TRUE(DigestChoice::Parse(kinds, parsed, error)) << error;
    return parsed;
}

// A source that holds another and keeps it alive.
struct Owned : ByteSource {
    explicit Owned(std::vector<uint8_t> bytes) : memory(std::move(bytes)) {}
    uint64_t size() const override { return memory.size(); }
    ReadResult read(uint64_t offset, uint64_t length, uint8_t* out) const override { return memory.read(offset, length, out); }
    MemorySource memory;
};

} // namespace

// Sizes around the chunk size, many more files than threads: every ticket is
// answered once, with the digests of its own bytes.
TEST(NodeHashPool, DigestsEveryFileByItsTicketWhateverOrderTheyFinish)
{
    const std::vector<uint64_t> sizes = {0, 1, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk + 17, 100, 2 * kChunk};
    std::vector<std::vector<uint8_t>> files;
    for (size_t i = 0; i < 40; ++i)
        files.push_back(orvane::testing::PatternData(size_t(sizes[i % sizes.size()]), uint32_t(i)));
    std::map<uint64_t, NodeHashPool::Outcome> outcomes;
    size_t calls = 0;
    {
        NodeHashPool pool(choice("sha256,md5"), [&](uint64_t ticket, const NodeHashPool::Outcome& outcome) {
            ++calls;
            outcomes[ticket] = outcome;
        }, 4);
        EXPECT_EQ(pool.threads(), 4u);
        for (size_t i = 0; i < files.size(); ++i)
            pool.Submit(i, std::make_shared<Owned>(files[i]));
        pool.Wait();
        EXPECT_EQ(calls, files.size());
    }
    ASSERT_EQ(outcomes.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const NodeHashPool::Outcome& outcome = outcomes[i];
        EXPECT_TRUE(outcome.problem.ok());
        EXPECT_EQ(outcome.bytes, files[i].size());
        EXPECT_EQ(outcome.digests.of(DigestKind::Sha256), orvane::testing::Sha256Hex(files[i]));
        EXPECT_EQ(outcome.digests.of(DigestKind::Md5), md5Hex(files[i]));
        EXPECT_EQ(outcome.digests.of(DigestKind::Sha1), "");
    }
}

// A file whose last byte, or first, or a middle chunk, cannot be delivered
// (or is delivered but said not to be the disk's) has no digest at all: only
// the problem, of the kind the source said.
TEST(NodeHashPool, FileWithBytesThatCannotBeReadHasNoDigest)
{
    const std::vector<uint8_t> bytes = orvane::testing::NoiseData(size_t(3 * kChunk + 5), 7);
    const MemorySource disk(bytes);
    struct Case {
        uint64_t from, to;
        ReadProblem kind;
        bool keepBytes;
    };
    const Case cases[] = {{bytes.size() - 1, bytes.size(), ReadProblem::Corrupt, false},
                          {0, 1, ReadProblem::Absent, false},
                          {kChunk + 10, kChunk + 20, ReadProblem::Unreadable, true}};
    std::vector<uint8_t> buffer(4096);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        const ProblemRangeSource damaged(disk, c.from, c.to, c.kind, c.keepBytes);
        const NodeHashPool::Outcome outcome = NodeHashPool::Digest(damaged, choice("md5,sha1,sha256"), buffer);
        EXPECT_EQ(outcome.problem.problem, c.kind);
        for (const std::string& hex : outcome.digests.hex)
            EXPECT_EQ(hex, "");
    }
    // A node's data through its extents: a hole reads as zeros and is data.
    auto node = std::make_shared<NodeRecord>();
    node->size = 2 * kChunk;
    node->extents = {DiskExtent::Data(0, kChunk / 512), DiskExtent::Hole(kChunk / 512)};
    std::vector<uint8_t> expected(bytes.begin(), bytes.begin() + long(kChunk));
    expected.resize(2 * kChunk, 0);
    const NodeHashPool::Outcome whole = NodeHashPool::Digest(NodeBytes(disk, node), choice("sha256"), buffer);
    EXPECT_TRUE(whole.problem.ok());
    EXPECT_EQ(whole.digests.of(DigestKind::Sha256), orvane::testing::Sha256Hex(expected));
}

TEST(DigestChoice, ParsesAnyNonEmptySubsetAndRefusesTheRest)
{
    struct Case {
        const char* text;
        bool ok;
        bool md5, sha1, sha256;
    };
    const Case cases[] = {{"md5", true, true, false, false},          {"sha256,md5", true, true, false, true},
                          {"sha1,sha1", true, false, true, false},    {"md5,sha1,sha256", true, true, true, true},
                          {"", false, false, false, false},           {"MD5", false, false, false, false},
                          {"md5,,sha1", false, false, false, false},  {"sha512", false, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DigestChoice parsed;
        std::string error;
        EXPECT_EQ(DigestChoice::Parse(c.text, parsed, error), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(parsed.has(DigestKind::Md5), c.md5);
        EXPECT_EQ(parsed.has(DigestKind::Sha1), c.sha1);
        EXPECT_EQ(parsed.has(DigestKind::Sha256), c.sha256);
    }
}

// Lists as sha256sum, md5sum and sha1sum write them (text and binary marks,
// escaped names, CRLF line ends, blank lines, upper case), several kinds in
// one list; a line that is not a digest is named by its number.
TEST(DigestList, ReadsChecksumToolListsAndNamesTheLineThatIsNot)
{
    const std::string sha256(64, 'a'), md5 = "D41D8CD98F00B204E9800998ECF8427E", sha1(40, '0');
    struct Case {
        std::string text;
        std::string error;       // empty: the list loads
    };
    const Case cases[] = {
        {sha256 + "  file one\n\n" + sha256.substr(0, 63) + "b *bin\r\n", ""},
        {"\\" + sha256 + "  name\\nwith newline\n" + md5 + "  empty\n" + sha1 + "\n", ""},
        {"\n   \n", "list: holds no digest"},
        {sha256 + "  a\n" + sha256.substr(1) + "  b\n", "list, line 2: \"" + sha256.substr(1) + "\" is not a digest"},
        {sha256 + "  a\n\nzz" + sha256.substr(2) + "  c\n", "list, line 3: \"zz"},
        {"SHA256 (a) = " + sha256 + "\n", "list, line 1: \"SHA256\" is not a digest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DigestList list;
        std::string error;
        EXPECT_EQ(list.Parse(c.text, "list", error), c.error.empty());
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    }

    DigestList list;
    std::string error;
    ASSERT_TRUE(list.Parse(md5 + "  x\n" + sha256 + "  y\n", "list", error)) << error;
    EXPECT_TRUE(list.kinds().has(DigestKind::Md5));
    EXPECT_TRUE(list.kinds().has(DigestKind::Sha256));
    EXPECT_FALSE(list.kinds().has(DigestKind::Sha1));
    Digests digests;
    digests.hex[size_t(DigestKind::Md5)] = "d41d8cd98f00b204e9800998ecf8427e";
    EXPECT_TRUE(list.Matches(digests));
    digests.hex[size_t(DigestKind::Md5)] = std::string(32, 'f');
    EXPECT_FALSE(list.Matches(digests));
    digests.hex[size_t(DigestKind::Sha256)] = sha256;
    EXPECT_TRUE(list.Matches(digests));
}
