// The explorer's two tables: the folder listing and a stored disk's block list.

#include <gtest/gtest.h>

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <memory>

#include "ContainerFormat.h"
#include "FileAllocationModel.h"
#include "FileDisplayModel.h"

namespace {

// Builds one listing entry with the same time in created, modified and accessed, so all three date
// columns of its row expect the same text; the size defaults to 0, as a folder's does.
orvane::NodeEntry Entry(const std::string& name, bool folder, uint64_t node, uint64_t size = 0, int64_t time = 0)
{
    orvane::NodeEntry entry;
    entry.name = name;
    entry.isFolder = folder;
    entry.node = node;
    entry.size = size;
    entry.created = entry.modified = entry.accessed = time;
    return entry;
}

// Goes through index() and data() as a view would; an invalid QVariant turns into an empty
// QString, so comparing with QString() also passes when the model returns nothing for that role.
QString Cell(const QAbstractItemModel& model, int row, int column, int role = Qt::DisplayRole)
{
    return model.data(model.index(row, column), role).toString();
}

// The row count is set before the entries; the test further down shows setEntries keeps only as
// many rows as the node holds, even when a larger count was set first.
std::unique_ptr<FileDisplayModel> ModelOf(const std::vector<orvane::NodeEntry>& entries)
{
    orvane::NodeRecord node;
    node.entries = entries;
    auto model = std::make_unique<FileDisplayModel>();
    model->setRowCount(entries.size());
    model->setEntries(node);
    return model;
}

TEST(FileDisplayModel, ShowsHeadersAndNoRowsForAnEmptyFolder)
{
    auto model = ModelOf({});
    EXPECT_EQ(model->rowCount(), 0);
    ASSERT_EQ(model->columnCount(), 5);
    const char* headers[] = {"File Name", "File Size", "Created", "Last Edit", "Last Access"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(model->headerData(i, Qt::Horizontal).toString(), QString::fromLatin1(headers[i]));
    EXPECT_FALSE(model->headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

TEST(FileDisplayModel, ShowsNamesSizesAndLocalTimes)
{
    const int64_t time = 1700000000;
    // The first name is UTF-8 with accented letters, so it only matches if the model decodes names
    // as UTF-8. The sizes cover each unit: 1536 = 1.5 × 1024 gives "1.5 KB", 12 stays in bytes
    // with no decimal, and 5 << 30 gives "5.0 GB".
    auto model = ModelOf({Entry("caf\xc3\xa9 r\xc3\xa9sum\xc3\xa9.txt", false, 40, 1536, time), Entry("docs", true, 41),
                          Entry("tiny", false, 42, 12, 0), Entry("big", false, 43, 5ull << 30, time)});
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(Cell(*model, 0, 0), QString::fromUtf8("caf\xc3\xa9 r\xc3\xa9sum\xc3\xa9.txt"));
    EXPECT_EQ(Cell(*model, 0, 1), QStringLiteral("1.5 KB"));
    EXPECT_EQ(Cell(*model, 0, 1, Qt::ToolTipRole), QStringLiteral("1536 bytes"));
    EXPECT_EQ(Cell(*model, 2, 1), QStringLiteral("12 B"));
    EXPECT_EQ(Cell(*model, 3, 1), QStringLiteral("5.0 GB"));
    EXPECT_EQ(Cell(*model, 1, 1), QString());   // a folder has no size of its own
    // The expected text is built the same way for any time zone: seconds since the epoch read as
    // UTC, then turned into local time.
    const QString local = QDateTime::fromSecsSinceEpoch(time, Qt::UTC).toLocalTime().toString("yyyy-MM-dd hh:mm:ss");
    for (int column = 2; column <= 4; ++column)
        EXPECT_EQ(Cell(*model, 0, column), local);
    // Time 0 is the Unix epoch and still gets a date, unlike the NTFS zero in the next test.
    EXPECT_EQ(Cell(*model, 2, 2), QDateTime::fromSecsSinceEpoch(0, Qt::UTC).toLocalTime().toString("yyyy-MM-dd hh:mm:ss"));
    // Column 5 is one past the last of the five columns, so that index carries no data.
    EXPECT_FALSE(model->data(model->index(0, 5)).isValid());
    // Of a folder's cells, only the name cell carries an icon.
    EXPECT_TRUE(model->data(model->index(1, 0), Qt::DecorationRole).isValid());
    EXPECT_FALSE(model->data(model->index(1, 1), Qt::DecorationRole).isValid());
}

TEST(FileDisplayModel, TakesSizesFromTheFilesOwnRecordsAndShowsNoTimeForNtfsZero)
{
    // -11644473600 is the Unix time of an NTFS timestamp of zero, which the test name says shows
    // no time.
    auto model = ModelOf({Entry("$MFT", false, 0, 0, -11644473600), Entry("dir", true, 5)});
    // setSizes maps node numbers to sizes. 262144 = 256 × 1024 is shown as "256.0 KB"; node 5 is a
    // folder, so its 99 must not become its size.
    model->setSizes({{0, 262144}, {5, 99}});
    EXPECT_EQ(Cell(*model, 0, 1), QStringLiteral("256.0 KB"));
    orvane::NodeEntry entry;
    ASSERT_TRUE(model->entryAt(0, entry));
    EXPECT_EQ(entry.size, 262144u);
    ASSERT_TRUE(model->entryAt(1, entry));
    EXPECT_EQ(entry.size, 0u) << "a folder's size is not a file's";
    EXPECT_EQ(Cell(*model, 0, 2), QString());
}

TEST(FileDisplayModel, CopiesNoMoreEntriesThanTheNodeHolds)
{
    orvane::NodeRecord node;
    node.entries = {Entry("a", false, 1), Entry("b", false, 2)};
    FileDisplayModel model;
    // Five rows are asked for but the node holds two, so two is the expected row count.
    model.setRowCount(5);
    model.setEntries(node);
    node.entries.clear();   // the model keeps its own copy
    EXPECT_EQ(model.rowCount(), 2);
    orvane::NodeEntry entry;
    ASSERT_TRUE(model.entryAt(1, entry));
    EXPECT_EQ(entry.name, "b");
    // Rows past the end and negative rows both make entryAt return false.
    EXPECT_FALSE(model.entryAt(2, entry));
    EXPECT_FALSE(model.entryAt(-1, entry));
}

TEST(FileDisplayModel, MarksFilesWhoseDataTheBackupDoesNotHold)
{
    // The folder has the same node number, 8, as the missing file. This shows marking depends on
    // the entry being a file and not only on its node.
    auto model = ModelOf({Entry("held", false, 7, 10), Entry("missing", false, 8, 10), Entry("dir", true, 8)});
    model->setIncomplete({8});
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::ForegroundRole).isValid());
    EXPECT_TRUE(model->data(model->index(1, 0), Qt::ForegroundRole).isValid());
    EXPECT_TRUE(Cell(*model, 1, 0, Qt::ToolTipRole).contains("does not hold"));
    EXPECT_FALSE(model->data(model->index(2, 0), Qt::ForegroundRole).isValid());   // folders are never marked
}

// Every record is found, with 1048576 source bytes and compression kind 7. Its hash bytes count up
// from firstHashByte, so the default gives 00 through 0F.
orvane::BlockRecord Record(uint64_t offset, uint8_t firstHashByte = 0)
{
    orvane::BlockRecord record;
    record.setOffset(offset);
    record.setFound(1);
    record.setSourceSize(1048576);
    record.setCompression(7);
    uint8_t hash[16];
    for (int i = 0; i < 16; ++i)
        hash[i] = uint8_t(firstHashByte + i);
    record.setHash(hash);
    return record;
}

TEST(FileAllocationModel, ShowsEachBlockWithItsFirstSectorOffsetAndHash)
{
    auto list = std::make_shared<orvane::BlockRecordList>();
    list->Append(Record(4096));
    list->Append(Record(0));
    // An all-ones offset shows as "0" with no hash, the no-location case checked below.
    list->Append(Record(~uint64_t(0)));
    list->Append(Record(123456789, 0));
    FileAllocationModel model;
    EXPECT_EQ(model.rowCount(), 0);
    // The second argument is the number of rows taken from the list.
    model.setBlockList(list, list->Count());
    ASSERT_EQ(model.rowCount(), 4);
    ASSERT_EQ(model.columnCount(), 6);
    const char* headers[] = {"First Sector", "Status", "Offset", "Compression", "Source Size", "Block Hash"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(model.headerData(i, Qt::Horizontal).toString(), QString::fromLatin1(headers[i]));
        EXPECT_FALSE(model.headerData(i, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty()) << "says what it holds";
    }

    // 6144 is 3 × 2048 for the fourth row. The last test gives block number 10 and 1024 and
    // expects 10240, which fits the same product.
    EXPECT_EQ(Cell(model, 3, 0), QStringLiteral("6144"));
    EXPECT_EQ(Cell(model, 3, 1), QStringLiteral("stored"));
    EXPECT_EQ(Cell(model, 3, 2), QStringLiteral("123456789"));
    // Kind 7 shows as "LZ4", and its tooltip keeps the raw number.
    EXPECT_EQ(Cell(model, 3, 3), QStringLiteral("LZ4"));
    EXPECT_EQ(model.data(model.index(3, 3), Qt::ToolTipRole).toString(), QStringLiteral("Compression kind 7"));
    EXPECT_EQ(Cell(model, 3, 4), QStringLiteral("1048576"));
    // The 16 hash bytes appear as uppercase hex with no separators.
    EXPECT_EQ(Cell(model, 3, 5), QStringLiteral("000102030405060708090A0B0C0D0E0F"));
    // No location: offset 0 and no hash.
    EXPECT_EQ(Cell(model, 2, 2), QStringLiteral("0"));
    EXPECT_EQ(Cell(model, 2, 5), QString());
    EXPECT_EQ(Cell(model, 1, 5), QString());
    EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
}

TEST(FileAllocationModel, StatusSaysWhetherTheBlockIsStoredSparseOrMissing)
{
    orvane::BlockRecord sparse;   // no blockstore entry, no hash
    // A default record given kNoData as its blockstore index is the sparse case.
    sparse.setBlockstoreIndex(orvane::kNoData);
    orvane::BlockRecord missing = Record(4096, 1);   // a hash the blockstore does not hold
    // Found set to 0 with a real blockstore index is the case of a hash the blockstore lacks.
    missing.setFound(0);
    missing.setBlockstoreIndex(5);
    auto list = std::make_shared<orvane::BlockRecordList>();
    list->Append(Record(4096, 1));
    list->Append(sparse);
    list->Append(missing);
    FileAllocationModel model;
    model.setBlockList(list, list->Count());
    EXPECT_EQ(Cell(model, 0, 1), QStringLiteral("stored"));
    EXPECT_EQ(Cell(model, 1, 1), QStringLiteral("sparse"));
    EXPECT_EQ(Cell(model, 2, 1), QStringLiteral("not in the blockstore"));
    EXPECT_EQ(Cell(model, 2, 3), QString()) << "no stored bytes, no compression";
}

TEST(FileAllocationModel, ColoursTheBlockAndSizeColumnsAndRowsWithoutOffset)
{
    auto list = std::make_shared<orvane::BlockRecordList>();
    list->Append(Record(4096));
    list->Append(Record(0));
    FileAllocationModel model;
    model.setBlockList(list, 2);
    auto colour = [&](int row, int column) {
        return model.data(model.index(row, column), Qt::BackgroundRole).value<QBrush>().color();
    };
    // Expected colours carry alpha: green for the first-sector column, near-white for the size
    // column of the row with offset 0, and a faint green for that row's offset column.
    EXPECT_EQ(colour(0, 0), QColor(0, 229, 100, 50));
    EXPECT_EQ(colour(1, 4), QColor(245, 245, 245, 250));
    EXPECT_EQ(colour(1, 2), QColor(0, 229, 0, 20));
    // A row with an offset has no background in the offset column.
    EXPECT_FALSE(model.data(model.index(0, 2), Qt::BackgroundRole).isValid());
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
}

TEST(FileAllocationModel, NumbersRowsOfAListThatHoldsOnlySomeBlocksByTheirBlock)
{
    auto list = std::make_shared<orvane::BlockRecordList>();
    orvane::BlockRecord record = Record(4096);
    record.setOrigin(0x100);
    record.setBlockNumber(10);
    list->Append(record);
    FileAllocationModel model;
    // The third argument, 1024, multiplies the block number set on the record.
    model.setBlockList(list, 1, 1024);
    EXPECT_EQ(Cell(model, 0, 0), QStringLiteral("10240"));
}

} // namespace
