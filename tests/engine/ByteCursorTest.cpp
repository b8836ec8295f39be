/*
 * Tests ByteCursor, a sequential reader over a ByteSpan. Little-endian reads advance the position.
 * A read past the end returns zero without throwing, leaves the position unchanged, and leaves the
 * cursor failed for every later read. records() checks count times size against the bytes left,
 * without overflow. seek and skip accept the end itself but nothing beyond it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ByteCursor.h"

using namespace orvane;

namespace {

// A four-byte count of 3, then six bytes that the reads below take in order.
const std::vector<uint8_t> kRecord = {0x03, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

} // namespace

TEST(ByteCursor, ReadsFieldsInOrderAndFailsWithoutThrowingPastTheEnd)
{
    ByteCursor in(ByteSpan(kRecord.data(), kRecord.size()));
    EXPECT_EQ(in.u32le(), 3u);
    EXPECT_EQ(in.u16le(), 0xBBAAu);
    EXPECT_EQ(in.position(), 6u);
    // Eight bytes are asked for at position 6 of 10, so the read fails and the position stays 6.
    EXPECT_EQ(in.u64le(), 0u) << "only four bytes are left";
    EXPECT_FALSE(in.ok());
    EXPECT_EQ(in.u8(), 0u) << "a failed cursor stays failed";
    EXPECT_EQ(in.position(), 6u);
}

TEST(ByteCursor, RecordCountsAreCheckedOnceAndCannotOverflow)
{
    // Each case starts after the four-byte count, with six bytes left. The wrapping case
    // multiplies 2^63+1 by 2, which overflows 64 bits to 2 and would pass a naive comparison.
    struct Case {
        const char* name;
        uint64_t count, size;
        bool fits;
    } cases[] = {
        {"two records of three bytes", 2, 3, true},
        {"exactly what is left", 1, 6, true},
        {"one byte too many", 7, 1, false},
        {"a count whose product wraps to a small number", (uint64_t(1) << 63) + 1, 2, false},
        {"no records", 0, 24, true},
        {"records of no size", 1000, 0, true},
    };
    for (const Case& c : cases) {
        ByteCursor in(ByteSpan(kRecord.data(), kRecord.size()));
        in.u32le();
        const ByteSpan records = in.records(c.count, c.size);
        EXPECT_EQ(in.ok(), c.fits) << c.name;
        EXPECT_EQ(records.size(), c.fits ? size_t(c.count * c.size) : 0u) << c.name;
    }
}

TEST(ByteCursor, SeekAndSkipStayWithinTheBytes)
{
    ByteCursor in(ByteSpan(kRecord.data(), kRecord.size()));
    EXPECT_TRUE(in.seek(8));
    EXPECT_EQ(in.u16le(), 0xFFEEu);
    EXPECT_TRUE(in.seek(10)) << "the end itself is a position";
    EXPECT_FALSE(in.skip(1));
    ByteCursor other(ByteSpan(kRecord.data(), kRecord.size()));
    EXPECT_FALSE(other.seek(11));
    EXPECT_TRUE(other.take(1).empty());
}
