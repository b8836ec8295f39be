// The blockstore table's rows read from the cache file as they are shown:
// every row is the record the file holds, across the chunks it is read in,
// and a file cut short meanwhile gives empty rows, never a fault.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "BlockstoreCacheRows.h"
#include "StorageAllocationModel.h"

namespace {

// Records whose offset field is 1000 + their number.
std::string WriteCache(uint64_t records)
{
    char path[] = "/tmp/orvane-cache-rows-XXXXXX";
    const int fd = ::mkstemp(path);
    std::vector<uint8_t> bytes(records * orvane::BlockRecord::kSize, 0);
    for (uint64_t i = 0; i < records; ++i) {
        const uint64_t offset = 1000 + i;
        for (int b = 0; b < 8; ++b)
            bytes[i * orvane::BlockRecord::kSize + orvane::format::block_record::kOffset + b] = uint8_t(offset >> (8 * b));
    }
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
    return path;
}

} // namespace

TEST(BlockstoreCacheRows, EveryRowIsTheRecordTheFileHoldsAndAShrunkFileGivesEmptyRows)
{
    const uint64_t records = 2000;   // more than two chunks
    const std::string path = WriteCache(records);
    auto rows = std::make_shared<BlockstoreCacheRows>();
    ASSERT_TRUE(rows->Open(path).ok());
    EXPECT_EQ(rows->Count(), records);
    orvane::BlockRecord record;
    for (const uint64_t row : {uint64_t(0), uint64_t(861), uint64_t(862), uint64_t(1999), uint64_t(5), uint64_t(1723)}) {
        ASSERT_TRUE(rows->Get(row, record)) << row;
        EXPECT_EQ(record.offset(), 1000 + row) << row;
    }
    EXPECT_FALSE(rows->Get(records, record));

    StorageAllocationModel model;
    model.setRows(rows);
    EXPECT_EQ(model.rowCount(), int(records));
    EXPECT_EQ(model.data(model.index(1500, StorageAllocationModel::OffsetColumn)).toString(), QStringLiteral("2500"));

    ASSERT_EQ(::truncate(path.c_str(), off_t(100 * orvane::BlockRecord::kSize)), 0);
    ASSERT_TRUE(rows->Get(99, record));
    EXPECT_EQ(record.offset(), 1099u);
    EXPECT_FALSE(rows->Get(100, record)) << "a row past the file's new end";
    EXPECT_FALSE(rows->Get(1500, record));
    EXPECT_FALSE(model.data(model.index(1900, StorageAllocationModel::OffsetColumn)).isValid());
    std::remove(path.c_str());

    EXPECT_EQ(BlockstoreCacheRows().Open(path).problem, orvane::ReadProblem::Unreadable)
        << "a missing cache is said, not shown empty";
}
