// Slices of a source and local images: reads inside them deliver the bytes,
// reads past their end deliver zeros and say so, and no offset or length can
// wrap around.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "LocalImageSource.h"
#include "MemorySource.h"
#include "PartitionSource.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::PatternData;

namespace {

// Checks PartitionSource, which is a window of a parent ByteSource given by a start and a length,
// and LocalImageSource, which reads an image file. Each SliceRead case reads into a buffer first
// filled with 0xEE, so any byte the reader fails to write shows up. The test then requires the
// first `inside` bytes to match the underlying data and every byte after them to be zero. A read
// that runs past the end still reports the full requested length, but it is not ok: its problem is
// Unreadable and its message names the slice or file and its size. Offsets near UINT64_MAX check
// that adding offset and length cannot wrap back into range.
struct SliceRead {
    uint64_t offset;
    uint64_t length;
    uint64_t inside;        // bytes that are the slice's; the rest must be zeros
};

} // namespace

TEST(PartitionSource, ReadsInsideTheSliceAndRefusesReadsPastItsEnd)
{
    const std::vector<uint8_t> disk = PatternData(10000, 7);
    const MemorySource parent(disk);
    // This is a 4000-byte window starting at byte 1000 of a 10000-byte parent, so slice offset 0
    // is parent byte 1000 and slice offset 3999 is parent byte 4999.
    const PartitionSource partition(parent, 1000, 4000);
    ASSERT_EQ(partition.size(), 4000u);
    // In {3990, 20, 10}, 3990 + 20 = 4010, so 10 bytes come from the slice and 10 are zero-filled.
    // In {UINT64_MAX - 2, 8, 0}, an unchecked sum would wrap to 5 and look like a read inside the
    // slice.
    const SliceRead reads[] = {
        {0, 4000, 4000},  {3990, 10, 10},    {3990, 20, 10},  {4000, 0, 0},
        {4000, 1, 0},     {5000, 10, 0},     {UINT64_MAX, 16, 0}, {UINT64_MAX - 2, 8, 0},
    };
    for (const SliceRead& r : reads) {
        SCOPED_TRACE(std::to_string(r.offset) + "+" + std::to_string(r.length));
        std::vector<uint8_t> out(r.length, 0xEE);
        const ReadResult result = partition.read(r.offset, r.length, out.data());
        // bytes equals the requested length even when part or all of the buffer is zero fill, so
        // the caller always gets a fully written buffer.
        EXPECT_EQ(result.bytes, r.length);
        EXPECT_EQ(result.ok(), r.inside == r.length);
        if (!result.ok()) {
            EXPECT_EQ(result.problem, ReadProblem::Unreadable);
            EXPECT_NE(result.what.find("past the end of the partition at 1000 (4000 bytes)"), std::string::npos) << result.what;
        }
        // min(offset, 4000) keeps the compared parent range in bounds for offsets past the end; in
        // those cases inside is 0 and the compared range is empty.
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(r.inside), disk.begin() + 1000 + long(std::min<uint64_t>(r.offset, 4000))));
        EXPECT_TRUE(std::all_of(out.begin() + long(r.inside), out.end(), [](uint8_t b) { return b == 0; }));
    }
}

TEST(PartitionSource, IsCutToWhatItsParentHolds)
{
    const MemorySource parent(PatternData(10000, 8));
    struct Case {
        uint64_t start, length, size;
    };
    const Case cases[] = {
        {0, 10000, 10000}, {9000, 5000, 1000}, {20000, 10, 0}, {5000, UINT64_MAX, 5000}, {UINT64_MAX, UINT64_MAX, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PartitionSource(parent, c.start, c.length).size(), c.size) << c.start << "+" << c.length;

    // A slice of a slice reads its parent's parent at the summed offset.
    const PartitionSource outer(parent, 1000, 8000);
    const PartitionSource inner(outer, 500, 100);
    std::vector<uint8_t> viaSlices(100), direct(100);
    EXPECT_TRUE(inner.read(0, 100, viaSlices.data()).ok());
    EXPECT_TRUE(parent.read(1500, 100, direct.data()).ok());
    EXPECT_EQ(viaSlices, direct);
}

TEST(LocalImageSource, ReadsUpToItsEndAndSaysWhatLiesPastIt)
{
    orvane::testing::TempDir dir;
    const std::vector<uint8_t> data = PatternData(10000, 1);
    orvane::testing::WriteWholeFile(dir.file("disk.raw"), data);
    LocalImageSource image;
    ASSERT_EQ(image.open(dir.file("disk.raw")).Text(), "ok");
    EXPECT_EQ(image.size(), 10000u);
    const SliceRead reads[] = {{512, 512, 512}, {9990, 20, 10}, {10000, 1, 0}, {20000, 5, 0}, {UINT64_MAX, 4, 0}};
    for (const SliceRead& r : reads) {
        SCOPED_TRACE(r.offset);
        std::vector<uint8_t> out(r.length, 0xEE);
        const ReadResult result = image.read(r.offset, r.length, out.data());
        EXPECT_EQ(result.problem, r.inside == r.length ? ReadProblem::None : ReadProblem::Unreadable);
        if (!result.ok()) {
            EXPECT_NE(result.what.find("lies past the end of " + dir.file("disk.raw") + " (10000 bytes)"), std::string::npos)
                << result.what;
        }
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(r.inside), data.begin() + long(std::min<uint64_t>(r.offset, 10000))));
        EXPECT_TRUE(std::all_of(out.begin() + long(r.inside), out.end(), [](uint8_t b) { return b == 0; }));
    }

    LocalImageSource missing;
    const ReadResult opened = missing.open(dir.file("missing.raw"));
    EXPECT_EQ(opened.problem, ReadProblem::Unreadable);
    EXPECT_NE(opened.what.find("missing.raw: "), std::string::npos) << opened.what;
}
