// The virtual machine explorer as a user drives it: stored NTFS disks opened
// from the backup tree, local ext4 images opened with "Open Virtual Machine",
// partitions, folders from the tree and from the table, the allocation tab,
// saves checked against The Sleuth Kit, and tabs closed under running reads.
// Real widgets offscreen; volumes made by mkntfs/ntfs-3g and mke2fs.

#include <gtest/gtest.h>

#include <QBrush>
#include <QLabel>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QTableView>
#include <QToolButton>
#include <QTextEdit>
#include <QTreeView>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "BlockListController.h"
#include "DirItemMetaType.h"
#include "ExplorerTreeItem.h"
#include "ExplorerSteps.h"
#include "DifferencingVhdx.h"
#include "ExtImage.h"
#include "FileAllocationModel.h"
#include "FileDisplayModel.h"
#include "FileSystemTabController.h"
#include "LocalImageSource.h"
#include "NodeTree.h"
#include "NtfsImage.h"
#include "OpenDiskFolderThread.h"
#include "FolderTreeController.h"
#include "MainWindow.h"
#include "ExplorerTabsController.h"
#include "PageBytes.h"
#include "LvmImage.h"
#include "PartitionVolume.h"
#include "PartitionedImage.h"
#include "ScriptedDialogs.h"
#include "TaskPane.h"
#include "SleuthKit.h"
#include "TestContainers.h"
#include "DiskExplorerWindow.h"

using orvane::testing::ContainerBuilder;
using orvane::testing::PatternData;
using orvane::testing::ReadWholeFile;
using orvane::testing::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;
// Bytes in one MiB; the stored containers' default block, the allocation rows and the file sizes
// here are counted in it.
constexpr uint64_t kMiB = 1048576;

// Truncates or creates `path` and writes the bytes in binary mode; the parent folders must already
// exist.
void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Turns a string into bytes, so file contents compare directly with ReadWholeFile's result.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// One NTFS volume for the whole run, written through ntfs-3g.
struct NtfsDisk {
    // Non-null once a build was attempted past the tool check; it owns the temp folder holding the
    // image for the whole run.
    std::unique_ptr<TempDir> dir;
    std::string image;
    // Each file's path inside the volume and its exact bytes, so saves can be compared with what
    // was written.
    std::map<std::string, Bytes> files;
    // Non-empty when the volume could not be made; every NTFS test then skips with this text.
    std::string error;
};

// Built on the first call and kept in a static; later calls return it as it stands, because either
// `dir` or `error` is set after the first attempt, so mkntfs runs at most once per run.
const NtfsDisk& SharedNtfsDisk()
{
    static NtfsDisk disk;
    if (disk.dir || !disk.error.empty())
        return disk;
    disk.error = orvane::testing::NtfsToolsMissing();
    if (!disk.error.empty())
        return disk;
    disk.dir = std::make_unique<TempDir>();
    disk.image = disk.dir->file("ntfs.img");
    orvane::testing::NtfsImage ntfs(disk.image, disk.dir->file("mnt"), 16);
    if (!ntfs.error().empty()) {
        disk.error = ntfs.error();
        return disk;
    }
    // "A.txt" against "b.txt" tests byte-order sorting; big.bin is 3 MiB + 1234 bytes so its data
    // spans more than one 1 MiB block; the UTF-8 name tests name decoding.
    disk.files = {
        {"docs/b.txt", Text("bee\n")},
        {"docs/A.txt", Text("upper a\n")},
        {"docs/c.txt", Text("sea\n")},
        {"docs/z/inner.txt", Text("inside z\n")},
        {"big.bin", PatternData(3 * kMiB + 1234, 7)},
        {"caf\xc3\xa9.txt", Text("accent\n")},
    };
    ::mkdir(ntfs.at("docs").c_str(), 0755);
    ::mkdir(ntfs.at("docs/z").c_str(), 0755);
    // std::map visits paths in sorted order; the folders were made beforehand because WriteFile
    // does not create them.
    for (const auto& [path, bytes] : disk.files)
        WriteFile(ntfs.at(path), bytes);
    if (!ntfs.unmount())
        disk.error = ntfs.error();
    return disk;
}

// The node and the data extents of `path` in a whole-disk volume image.
struct Located {
    // 0 means the path was not found or the image could not be opened; the tests check for it.
    uint64_t node = 0;
    std::vector<orvane::DiskExtent> extents;
};

// Opens the image, mounts its first partition (a bare volume reads as one) and resolves `path`; on
// any failure it returns node 0 with no extents.
Located Locate(const std::string& image, const std::string& path)
{
    orvane::LocalImageSource source;
    Located located;
    if (!source.open(image).ok())
        return located;
    orvane::PartitionVolume volume(source);
    std::vector<orvane::PartitionRecord> records;
    if (volume.readPartitions(records) < 1 || !volume.mount(records[0].firstLba, records[0].typeCode).ok())
        return located;
    orvane::NodeTree tree(*volume.volume());
    orvane::NodeTree::Found found;
    std::string error;
    if (!tree.Resolve(path, found, error))
        return located;
    orvane::NodeRecord node;
    tree.Read(found.node, node);
    located.node = found.node;
    located.extents = node.extents;
    return located;
}

// The disk as an increment that holds every block of the image but the
// second of big.bin's (the file's data reaches beyond what it holds).
void AddIncrementWithoutBigBin(ContainerBuilder& builder, const NtfsDisk& disk)
{
    const Located big = Locate(disk.image, "big.bin");
    ASSERT_FALSE(big.extents.empty());
    // The 1 MiB block just after the one holding the start of big.bin's first extent. For example,
    // firstLba 4096 gives 4096 × 512 = 2 MiB, so block 2 holds the start and block 3 is left out.
    const uint64_t missing = big.extents.front().firstLba * 512 / kMiB + 1;
    const Bytes image = ReadWholeFile(disk.image);
    std::map<uint64_t, Bytes> blocks;
    // Each 1 MiB slice of the image becomes one block of the increment, except the one chosen
    // above.
    for (uint64_t block = 0; block * kMiB < image.size(); ++block)
        if (block != missing)
            blocks[block] = Bytes(image.begin() + block * kMiB, image.begin() + (block + 1) * kMiB);
    // The full image size is given, so the disk keeps its length and only the skipped block is
    // absent from the backup.
    builder.addIncrementDisk("disk.img", image.size(), blocks);
}

class ExplorerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_ = std::make_unique<MainWindow>();
        dialogs_ = ScriptWindow(*window_, dir_.path());
    }

    void TearDown() override
    {
        EXPECT_TRUE(waitFor([&] { return !window_->hasRunningWorker(); }));
        // Workers hand the window new tree items through queued signals:
        // deliver what is still queued before the window goes.
        QCoreApplication::sendPostedEvents();
        window_.reset();
    }

    // Matches the whole "Title | text" string of a message the scripted dialogs were asked to
    // show, not a part of it.
    bool asked(const QString& text) const
    {
        return std::find(dialogs_->asked.begin(), dialogs_->asked.end(), text) != dialogs_->asked.end();
    }

    // The backup holding `image` as "disk.img" (or `name`), opened, and the disk opened in a tab.
    DiskExplorerWindow* openStoredDisk(const std::function<void(ContainerBuilder&)>& add,
                               const orvane::testing::BuilderOptions& options = {},
                               const QString& name = QStringLiteral("disk.img"))
    {
        // `add` decides what the container stores; each call writes the same dir_/disk.vbk, which
        // a later test opens again.
        ContainerBuilder builder(options);
        add(builder);
        const std::string backup = dir_.file("disk.vbk");
        builder.write(backup);
        window_->openBackupPath(QString::fromStdString(backup));
        // The backup is opened on a worker; its folder tree is ready once it has rows and no
        // worker runs.
        if (!waitFor([&] { return window_->folders()->model()->rowCount() > 0 && !window_->hasRunningWorker(); }))
            return nullptr;
        const auto items = window_->folders()->model()->findItems(name);
        if (items.isEmpty())
            return nullptr;
        // Opening the stored file starts the block-list compile, which the wait below sees end.
        window_->folders()->OpenFolder(items.first()->index());
        auto* explorer = qobject_cast<DiskExplorerWindow*>(window_->rightTabs()->currentWidget());
        // The tree opens once the block list is there.
        if (!explorer || !waitFor([&] { return !explorer->hasRunningWorker() && explorer->tree()->isEnabled(); }))
            return nullptr;
        return explorer;
    }

    static bool settle(DiskExplorerWindow* explorer) { return SettleExplorer(explorer); }

    // An invalid index when the disk has no partition at `row`, instead of dereferencing null.
    static QModelIndex partitionIndex(DiskExplorerWindow* explorer, int row)
    {
        return explorer->diskItem()->child(row) ? explorer->diskItem()->child(row)->index() : QModelIndex();
    }

    static bool openRoot(DiskExplorerWindow* explorer, int row = 0) { return OpenExplorerRoot(explorer, row); }

    // entryAt returns false past the last row, which ends the loop; names come in table order and
    // can include "." and "..".
    static QStringList listedNames(DiskExplorerWindow* explorer)
    {
        QStringList names;
        orvane::NodeEntry entry;
        for (int row = 0; explorer->fileModel()->entryAt(row, entry); ++row)
            names << QString::fromStdString(entry.name);
        return names;
    }

    // -1 when no row has that name.
    static int rowOf(DiskExplorerWindow* explorer, const QString& name)
    {
        return listedNames(explorer).indexOf(name);
    }

    // Sets only the current index of column 0, which is what the save and check actions read as
    // the selection.
    static bool selectRow(DiskExplorerWindow* explorer, const QString& name)
    {
        const int row = rowOf(explorer, name);
        if (row < 0)
            return false;
        explorer->fileTable()->setCurrentIndex(explorer->fileModel()->index(row, 0));
        return true;
    }

    // A null parent is allowed and gives null, as does a name not among its children.
    static QStandardItem* childNamed(QStandardItem* parent, const QString& name)
    {
        for (int row = 0; parent && row < parent->rowCount(); ++row)
            if (parent->child(row)->text() == name)
                return parent->child(row);
        return nullptr;
    }

    TempDir dir_;
    std::unique_ptr<MainWindow> window_;
    ScriptedDialogs* dialogs_ = nullptr;
};

// Declares a reference named by the macro's argument in the test's own scope, so the test body
// uses it after the skip check.
#define NTFS_DISK_OR_SKIP(disk)                                  \
    const NtfsDisk& disk = SharedNtfsDisk();                      \
    if (!disk.error.empty())                                      \
        GTEST_SKIP() << "no NTFS volume: " << disk.error

} // namespace

TEST_F(ExplorerWindow, BrowsesAStoredNtfsDiskFromTheTreeAndTheTable)
{
    NTFS_DISK_OR_SKIP(disk);
    DiskExplorerWindow* explorer = openStoredDisk([&](ContainerBuilder& b) { b.addImageFile("disk.img", disk.image); });
    ASSERT_NE(explorer, nullptr) << window_->tasks()->log()->toPlainText().toStdString();
    // The first stored-disk tab in a window is named "explorer0"; the second opened later gets
    // "explorer1".
    EXPECT_EQ(explorer->objectName(), QStringLiteral("explorer0"));
    EXPECT_EQ(window_->rightTabs()->tabText(window_->rightTabs()->currentIndex()), QStringLiteral("disk.img"));
    ASSERT_TRUE(asked("Completed | disk.img Available For Analysis."));
    EXPECT_TRUE(explorer->tree()->isEnabled());
    // Size is the stored file's bytes; 16 MiB at 1 MiB per block gives 16 blocks, all available
    // because the whole image is stored.
    EXPECT_EQ(explorer->valueLabel("Size")->text(), QString::number(16 * kMiB));
    EXPECT_EQ(explorer->valueLabel("Blocks")->text(), QStringLiteral("16"));
    EXPECT_EQ(explorer->valueLabel("Avail")->text(), QStringLiteral("16"));
    // Here the block count covers the file size, so the consistency warning must not appear.
    EXPECT_FALSE(asked("Storage Consistency Error | Allocated Chunks Number Differs from Expected File Size. Expected Data Corruption."));

    ASSERT_TRUE(openRoot(explorer)) << explorer->log()->toPlainText().toStdString();
    // A volume with no partition table still shows as a single partition item.
    ASSERT_EQ(explorer->diskItem()->rowCount(), 1) << "a bare volume is one partition";
    QStringList root = listedNames(explorer);
    EXPECT_TRUE(root.contains("docs")) << root.join(",").toStdString();
    EXPECT_TRUE(root.contains(QString::fromUtf8("caf\xc3\xa9.txt")));
    EXPECT_TRUE(root.contains("$MFT"));
    EXPECT_FALSE(root.contains(".")) << "the root's own entry is the folder shown";
    EXPECT_TRUE(explorer->countsLabel()->text().startsWith("Partitions: 1")) << explorer->countsLabel()->text().toStdString();
    // NTFS keeps its root folder in file record 5, so the counts label shows node 5 for the root.
    EXPECT_TRUE(explorer->countsLabel()->text().contains("Node: 5")) << explorer->countsLabel()->text().toStdString();

    // The root's folders became tree items once; docs opens from the tree.
    QStandardItem* partition = explorer->diskItem()->child(0);
    QStandardItem* docs = childNamed(partition, "docs");
    ASSERT_NE(docs, nullptr);
    // The root's "." entry is listed in the folder but never becomes a tree item, which would
    // otherwise loop back to the root.
    EXPECT_EQ(childNamed(partition, "."), nullptr) << "the root's link to itself is no tree item";
    explorer->fileSystem()->OpenFileSystemTree(docs->index());
    ASSERT_TRUE(settle(explorer));
    // Folders first, then files in byte order: upper case before lower case.
    QStringList docsListing = listedNames(explorer);
    docsListing.removeAll(".");
    docsListing.removeAll("..");
    // Folder "z" comes first; then 'A' (0x41) sorts before 'b' (0x62), so upper-case names come
    // before lower-case ones.
    EXPECT_EQ(docsListing, (QStringList{"z", "A.txt", "b.txt", "c.txt"}));
    // Only "z" counts as a folder, so "." and ".." are not counted.
    EXPECT_TRUE(explorer->countsLabel()->text().contains("Folders: 1   Files: 3")) << explorer->countsLabel()->text().toStdString();
    EXPECT_TRUE(explorer->countsLabel()->text().contains("(docs)"));

    // A file opened from the table changes nothing; a folder opens.
    ASSERT_GE(rowOf(explorer, "A.txt"), 0);
    // Opening a file from the table leaves the listing as it was.
    explorer->fileSystem()->OpenFolderFromTable(explorer->fileModel()->index(rowOf(explorer, "A.txt"), 0));
    ASSERT_TRUE(settle(explorer));
    EXPECT_TRUE(listedNames(explorer).contains("A.txt"));
    explorer->fileSystem()->OpenFolderFromTable(explorer->fileModel()->index(rowOf(explorer, "z"), 0));
    ASSERT_TRUE(settle(explorer));
    EXPECT_TRUE(listedNames(explorer).contains("inner.txt")) << listedNames(explorer).join(",").toStdString();
    // Opening "z" from the table also adds it under "docs" in the tree.
    EXPECT_NE(childNamed(docs, "z"), nullptr);
    // Sizes in units, exact bytes in the tooltip.
    const QModelIndex size = explorer->fileModel()->index(rowOf(explorer, "inner.txt"), FileDisplayModel::SizeColumn);
    // "inside z\n" is 9 bytes, shown as "9 B".
    EXPECT_EQ(size.data().toString(), QStringLiteral("9 B"));
}

TEST_F(ExplorerWindow, AllocationTabShowsTheDiskBlocksAndSavesThem)
{
    NTFS_DISK_OR_SKIP(disk);
    DiskExplorerWindow* explorer = openStoredDisk([&](ContainerBuilder& b) { b.addImageFile("disk.img", disk.image); });
    ASSERT_NE(explorer, nullptr);
    EXPECT_EQ(explorer->tabs()->tabText(1), QStringLiteral("File Allocation"));
    FileAllocationModel* model = explorer->allocationModel();
    // One row per 1 MiB block of the 16 MiB disk.
    ASSERT_EQ(model->rowCount(), 16);
    // Column 0 is the block's first sector: 3 × 1048576 / 512 = 6144.
    EXPECT_EQ(model->index(3, 0).data().toString(), QStringLiteral("6144"));
    EXPECT_NE(model->index(3, 2).data().toString(), QStringLiteral("0"));
    // Column 5 holds a value of exactly 32 characters.
    EXPECT_EQ(model->index(3, 5).data().toString().size(), 32);
    EXPECT_EQ(model->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 229, 100, 50));

    const Bytes image = ReadWholeFile(disk.image);
    explorer->allocationTable()->setCurrentIndex(model->index(2, 0));
    const std::string one = dir_.file("block2.bin");
    dialogs_->files = {QString::fromStdString(one)};
    // SaveBlock writes the current row's block before it returns, so the file is read at once,
    // without a wait.
    explorer->blockList()->SaveBlock();
    // Row 2 is bytes 2 MiB to 3 MiB of the image.
    EXPECT_EQ(ReadWholeFile(one), Bytes(image.begin() + 2 * kMiB, image.begin() + 3 * kMiB));

    // Stop is enabled only while a task of the explorer runs; pressed idle it stops nothing later.
    auto* stop = explorer->findChild<QToolButton*>(QStringLiteral("ExplorerStop"));
    ASSERT_NE(stop, nullptr);
    explorer->tasks()->refresh();
    EXPECT_FALSE(stop->isEnabled());
    // Pressed while idle; the range save below must still run to the end, showing no stop was left
    // pending.
    explorer->tasks()->stopAllTasks();

    const std::string range = dir_.file("blocks.bin");
    dialogs_->asked.clear();
    // Blocks 1 to 3 inclusive, so three blocks: bytes 1 MiB up to 4 MiB.
    dialogs_->ranges = {{1, 3}};
    dialogs_->files = {QString::fromStdString(range)};
    explorer->blockList()->SaveBlockGroup();
    ASSERT_TRUE(waitFor([&] { return !window_->hasRunningWorker(); }));
    EXPECT_EQ(ReadWholeFile(range), Bytes(image.begin() + kMiB, image.begin() + 4 * kMiB))
        << explorer->log()->toPlainText().toStdString();
    // The idle stop must not have left a task that blocks the range save.
    for (const QString& asked : dialogs_->asked)
        EXPECT_FALSE(asked.contains(QStringLiteral("Another Task is Running"))) << asked.toStdString();
}

TEST_F(ExplorerWindow, SaveFileWritesWhatTheSleuthKitReads)
{
    NTFS_DISK_OR_SKIP(disk);
    DiskExplorerWindow* explorer = openStoredDisk([&](ContainerBuilder& b) { b.addImageFile("disk.img", disk.image); });
    ASSERT_NE(explorer, nullptr);
    ASSERT_TRUE(openRoot(explorer));
    ASSERT_TRUE(selectRow(explorer, "big.bin"));
    orvane::NodeEntry entry;
    // The entry gives the node number, which The Sleuth Kit uses to read the same file.
    ASSERT_TRUE(explorer->fileModel()->entryAt(rowOf(explorer, "big.bin"), entry));

    const std::string out = dir_.file("big.out");
    dialogs_->files = {QString::fromStdString(out)};
    explorer->fileSystem()->SaveSelectedFile();
    ASSERT_TRUE(settle(explorer));
    const Bytes saved = ReadWholeFile(out);
    // The saved bytes must equal those written through ntfs-3g, whether or not icat is available.
    EXPECT_EQ(saved, disk.files.at("big.bin"));
    int status = -1;
    const std::string icat = orvane::testing::IcatData(disk.image, 0, entry.node, &status);
    // Compared only when icat ran successfully, so a host without The Sleuth Kit still passes on
    // the check above.
    if (status == 0) {
        EXPECT_EQ(saved, Bytes(icat.begin(), icat.end()));
    }
    ASSERT_FALSE(dialogs_->asked.empty());
    EXPECT_TRUE(dialogs_->asked.back().startsWith("Save File | Saved big.bin: 1 file,")) << dialogs_->asked.back().toStdString();

    // A folder is saved with everything below it into the chosen folder.
    ASSERT_TRUE(selectRow(explorer, "docs"));
    TempDir into;
    dialogs_->files = {QString::fromStdString(into.path())};
    // With a folder selected, the dialog's answer is a folder, and the save recreates "docs" with
    // its subfolders inside it.
    explorer->fileSystem()->SaveSelectedFile();
    ASSERT_TRUE(settle(explorer));
    for (const char* path : {"docs/A.txt", "docs/b.txt", "docs/c.txt", "docs/z/inner.txt"})
        EXPECT_EQ(ReadWholeFile(into.file(path)), disk.files.at(path)) << path;
    // Every file was readable, so none is renamed, left unwritten or padded with zeros.
    EXPECT_TRUE(dialogs_->asked.back().contains("Renamed: 0. Unreadable (not written): 0. Incomplete (zeros for what could not be read): 0."))
        << dialogs_->asked.back().toStdString();
}

TEST_F(ExplorerWindow, MarksFilesWhoseBlocksAnIncrementDoesNotHold)
{
    NTFS_DISK_OR_SKIP(disk);
    DiskExplorerWindow* explorer = openStoredDisk([&](ContainerBuilder& b) { AddIncrementWithoutBigBin(b, disk); });
    ASSERT_NE(explorer, nullptr);
    ASSERT_TRUE(openRoot(explorer)) << explorer->log()->toPlainText().toStdString();
    // Marking files whose blocks are missing arrives after the listing, so the test waits for
    // big.bin's foreground colour to be set.
    ASSERT_TRUE(waitFor([&] { return explorer->fileModel()->data(explorer->fileModel()->index(rowOf(explorer, "big.bin"), 0), Qt::ForegroundRole).isValid(); }))
        << explorer->log()->toPlainText().toStdString();
    const QModelIndex other = explorer->fileModel()->index(rowOf(explorer, QString::fromUtf8("caf\xc3\xa9.txt")), 0);
    // A file outside the withheld block gets no colour.
    EXPECT_FALSE(other.data(Qt::ForegroundRole).isValid());
    EXPECT_TRUE(explorer->log()->toPlainText().contains("1 file of this folder has data in blocks the backup does not hold"));
}

TEST_F(ExplorerWindow, WarnsWhenTheBlockListIsShortOfTheFileSize)
{
    NTFS_DISK_OR_SKIP(disk);
    DiskExplorerWindow* explorer = openStoredDisk([&](ContainerBuilder& b) { b.addImageFile("disk.img", disk.image); });
    ASSERT_NE(explorer, nullptr);
    const QString warning =
        "Storage Consistency Error | Allocated Chunks Number Differs from Expected File Size. Expected Data Corruption.";
    EXPECT_FALSE(asked(warning));

    // The same stored file said to be 10 GiB: 16 blocks + 2048 < 10240.
    const auto items = window_->folders()->model()->findItems(QStringLiteral("disk.img"));
    orvane::DirItemRecord record;
    ASSERT_TRUE(orvane::app::DirItemOf(items.first(), record));
    // 10240 MiB, that is 10 GiB.
    const uint64_t tenGiB = 10240 * kMiB;
    // Overwrites the 8-byte size field of the copied record in host byte order; the stored data
    // does not change.
    std::memcpy(record.bytes.data() + orvane::format::directory::kSize, &tenGiB, 8);
    // Opened straight from the altered record, bypassing the folder tree.
    DiskExplorerWindow* large = window_->explorers()->openStoredDisk(record);
    ASSERT_TRUE(waitFor([&] { return !large->hasRunningWorker() && large->tree()->isEnabled(); }));
    // The block count follows the claimed size (10240 MiB at 1 MiB per block), while the stored
    // blocks stay 16, so the warning appears.
    EXPECT_EQ(large->valueLabel("Blocks")->text(), QStringLiteral("10240"));
    EXPECT_TRUE(asked(warning));
    // A second stored-disk tab in the same window gets the next name.
    EXPECT_EQ(large->objectName(), QStringLiteral("explorer1"));
}

// The blocks a stored disk spans are counted at the container's block size.
TEST_F(ExplorerWindow, CountsTheDiskBlocksAtTheContainersBlockSize)
{
    orvane::testing::BuilderOptions options;
    // 512 KiB blocks for both the data and the header.
    options.blockSize = 512 * 1024;
    options.headerBlockSize = options.blockSize;
    DiskExplorerWindow* explorer = openStoredDisk(
        [](ContainerBuilder& b) { b.addFile("disk.img", 5, orvane::testing::PatternData(3 * kMiB + 1, 4)); }, options);
    ASSERT_NE(explorer, nullptr) << window_->tasks()->log()->toPlainText().toStdString();
    EXPECT_EQ(explorer->valueLabel("Blocks")->text(), QStringLiteral("7"));
    EXPECT_EQ(explorer->valueLabel("Avail")->text(), QStringLiteral("7"));
}

TEST_F(ExplorerWindow, CheckFileRefusesWhileAnotherTaskRuns)
{
    NTFS_DISK_OR_SKIP(disk);
    DiskExplorerWindow* explorer = openStoredDisk([&](ContainerBuilder& b) { b.addImageFile("disk.img", disk.image); });
    ASSERT_NE(explorer, nullptr);
    ASSERT_TRUE(openRoot(explorer));
    ASSERT_TRUE(selectRow(explorer, "big.bin"));
    // A task already in the Running stage, followed by the window's task pane so the explorer sees
    // another task running.
    const auto running = std::make_shared<orvane::Task>(orvane::Task::Stage::Running);
    window_->tasks()->follow(running);
    explorer->fileSystem()->CheckSelectedFile();
    // Finished after the refusal, so no task is left running at TearDown.
    running->Finish();
    EXPECT_TRUE(asked("System Status | Another Task is Running."));
    EXPECT_FALSE(explorer->log()->toPlainText().contains("Check Completed."));
}

TEST_F(ExplorerWindow, CheckFileReadsAFolderOfAStoredDiskAsTheBackupsTask)
{
    NTFS_DISK_OR_SKIP(disk);
    DiskExplorerWindow* explorer = openStoredDisk([&](ContainerBuilder& b) { b.addImageFile("disk.img", disk.image); });
    ASSERT_NE(explorer, nullptr);
    ASSERT_TRUE(openRoot(explorer));
    ASSERT_TRUE(selectRow(explorer, "docs"));
    explorer->fileSystem()->CheckSelectedFile();
    ASSERT_TRUE(settle(explorer));
    // Small NTFS files live in their records: no extent of theirs is read.
    EXPECT_TRUE(explorer->log()->toPlainText().contains(
        "Check Completed.\nFiles: 4\nFolders: 2\nBytes Read: 0\nDetected Errors: 0"))
        << explorer->log()->toPlainText().toStdString();
    EXPECT_EQ(explorer->statusLabel()->text(), QStringLiteral("Completed."));
    // The check task ends with its folder read, so the window reports none running.
    EXPECT_FALSE(window_->tasks()->taskRuns());
    explorer->tasks()->refresh();
    // refresh() brings the bar up to date with the finished task.
    EXPECT_EQ(explorer->progressBar()->value(), 100);
}

TEST_F(ExplorerWindow, CheckFileNamesAChainErrorWhereAnIncrementHoldsNoBlock)
{
    NTFS_DISK_OR_SKIP(disk);
    DiskExplorerWindow* explorer = openStoredDisk([&](ContainerBuilder& b) { AddIncrementWithoutBigBin(b, disk); });
    ASSERT_NE(explorer, nullptr);
    ASSERT_TRUE(openRoot(explorer));
    ASSERT_TRUE(selectRow(explorer, "big.bin"));
    explorer->fileSystem()->CheckSelectedFile();
    ASSERT_TRUE(settle(explorer));
    const QString log = explorer->log()->toPlainText();
    // big.bin's data reaches the block the increment does not hold, which the check reports as a
    // chain error under the file's name.
    EXPECT_TRUE(log.contains("CHAIN ERROR :big.bin")) << log.toStdString();
    EXPECT_TRUE(log.contains("Files: 1\nFolders: 0")) << log.toStdString();
    // At least one error is counted, so the summary does not say 0.
    EXPECT_FALSE(log.contains("Detected Errors: 0")) << log.toStdString();
}

TEST_F(ExplorerWindow, ClosingTabsWaitsForTheirReads)
{
    NTFS_DISK_OR_SKIP(disk);
    // Opened by path, without a file dialog; no backup is involved.
    DiskExplorerWindow* explorer = window_->explorers()->openVirtualDiskPath(QString::fromStdString(disk.image));
    ASSERT_TRUE(openRoot(explorer));
    // Reads under way when the tab closes: it waits for them, and nothing arrives afterwards.
    for (int i = 0; i < 3; ++i)
        explorer->fileSystem()->OpenFileSystemTree(partitionIndex(explorer, 0));
    // closeTab returns only after the three reads end, so no worker is running on the very next
    // line.
    window_->explorers()->closeTab(window_->rightTabs()->indexOf(explorer));
    EXPECT_FALSE(window_->hasRunningWorker());
    // Only the window's own tabs before FirstExplorerTab remain.
    EXPECT_EQ(window_->rightTabs()->count(), MainWindow::FirstExplorerTab);

    // Closing the window with a tab reading.
    explorer = window_->explorers()->openVirtualDiskPath(QString::fromStdString(disk.image));
    explorer->fileSystem()->OpenFileSystemTree(explorer->diskItem()->index());
    // The window is destroyed while the disk read runs; it must wait for the read and nothing may
    // arrive later.
    window_.reset();
    // A new window so that TearDown has one to wait on and reset.
    window_ = std::make_unique<MainWindow>();
}

// Two folder reads at once, each on its own volume over one reader.
TEST_F(ExplorerWindow, TwoFolderReadsAtOnceEachListTheirOwnFolder)
{
    NTFS_DISK_OR_SKIP(disk);
    // One reader shared by every worker; each opens its own volume over it.
    auto reader = std::make_shared<orvane::StoredFileReader>();
    ASSERT_EQ(reader->openImage(disk.image).Text(), "ok");
    const uint64_t docs = Locate(disk.image, "docs").node;
    const uint64_t z = Locate(disk.image, "docs/z").node;
    // A zero node would mean "docs" was not found and the reads would be meaningless.
    ASSERT_NE(docs, 0u);
    std::mutex lock;
    std::map<uint64_t, std::vector<std::string>> listed;
    std::vector<std::unique_ptr<OpenDiskFolderThread>> workers;
    // Four rounds over two folders: eight workers, all started before any is waited on, so reads
    // of both folders overlap.
    for (int round = 0; round < 4; ++round)
        for (uint64_t node : {docs, z}) {
            auto worker = std::make_unique<OpenDiskFolderThread>(reader, 0, node, uint16_t(7));
            // A direct connection runs the handler on the worker's thread, so the mutex guards
            // `listed`.
            QObject::connect(worker.get(), &FolderReadThread::ReadComplete, worker.get(), [&](NodeRecordPtr record) {
                std::vector<std::string> names;
                for (const auto& entry : record->entries)
                    names.push_back(entry.name);
                std::lock_guard<std::mutex> guard(lock);
                // emplace keeps the first listing of a node; every later listing of the same node
                // must equal it, so reads do not mix each other's entries.
                EXPECT_TRUE(listed.emplace(record->nodeNumber, names).first->second == names);
            }, Qt::DirectConnection);
            workers.push_back(std::move(worker));
        }
    for (auto& worker : workers)
        worker->start();
    for (auto& worker : workers)
        ASSERT_TRUE(worker->wait(60000));
    // Exactly the two folders were listed, under their own node numbers.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_NE(std::find(listed[docs].begin(), listed[docs].end(), "A.txt"), listed[docs].end());
    EXPECT_NE(std::find(listed[z].begin(), listed[z].end(), "inner.txt"), listed[z].end());
}

TEST_F(ExplorerWindow, OpensALocalExt4ImageWithTwoPartitions)
{
    if (!orvane::testing::ToolAvailable("mke2fs") || !orvane::testing::ToolAvailable("sfdisk"))
        GTEST_SKIP() << "mke2fs or sfdisk is missing";
    const std::string tree = dir_.file("tree");
    orvane::testing::WriteTreeFile(tree + "/etc/hostname", "explorer\n");
    orvane::testing::WriteTreeFile(tree + "/home/user/notes.txt", std::string(5000, 'n'));
    const std::string ext = dir_.file("ext.img");
    orvane::testing::ExtImageOptions options;
    options.size = "8M";
    ASSERT_EQ(orvane::testing::MakeExtImage(tree, ext, options), "");
    const std::string disk = dir_.file("disk.img");
    // Partition 1: ext at sector 2048 for 16384 sectors (8 MiB); partition 2: type 7 at sector
    // 20480 for 8192 sectors, ending at 28672 sectors (14 MiB), inside the 32 MiB disk.
    ASSERT_TRUE(orvane::testing::MakePartitionedImage(disk, 32 * kMiB,
                                                      "label: dos\nstart=2048, size=16384, type=83\n"
                                                      "start=20480, size=8192, type=7\n"));
    ASSERT_EQ(orvane::testing::RunShell("dd if=" + ext + " of=" + disk + " bs=512 seek=2048 conv=notrunc status=none"), 0);

    dialogs_->files = {QString::fromStdString(disk)};
    window_->explorers()->openVirtualDiskFile();
    auto* explorer = qobject_cast<DiskExplorerWindow*>(window_->rightTabs()->currentWidget());
    ASSERT_NE(explorer, nullptr);
    // A tab of a local image has no object name, unlike the stored-disk tabs "explorer0" and
    // "explorer1".
    EXPECT_TRUE(explorer->objectName().isEmpty());
    EXPECT_TRUE(explorer->tree()->isEnabled());
    // A local image has no allocation table, so that tab is disabled.
    EXPECT_FALSE(explorer->tabs()->isTabEnabled(1));
    ASSERT_TRUE(openRoot(explorer)) << explorer->log()->toPlainText().toStdString();
    ASSERT_EQ(explorer->diskItem()->rowCount(), 2);
    const QStandardItem* partition = explorer->diskItem()->child(0);
    EXPECT_TRUE(partition->text().startsWith("Linux (")) << partition->text().toStdString();
    // Type 0x83 is 131 in decimal, and sector 2048 starts at 2048 × 512 = 1048576 bytes.
    EXPECT_TRUE(partition->toolTip().contains("type code 131 (0x83)\nStarts at sector 2048 (byte 1048576)"))
        << partition->toolTip().toStdString();
    EXPECT_TRUE(explorer->diskItem()->child(1)->toolTip().contains("type code 7 (0x7)\nStarts at sector 20480"))
        << explorer->diskItem()->child(1)->toolTip().toStdString();
    QStringList root = listedNames(explorer);
    // mke2fs adds lost+found beside the copied folders.
    EXPECT_TRUE(root.contains("etc") && root.contains("home") && root.contains("lost+found")) << root.join(",").toStdString();

    // A subfolder from the tree, then from the table; the listing matches debugfs.
    QStandardItem* home = childNamed(explorer->diskItem()->child(0), "home");
    ASSERT_NE(home, nullptr);
    // The ".." entry never becomes a tree item.
    EXPECT_EQ(childNamed(explorer->diskItem()->child(0), ".."), nullptr);
    explorer->fileSystem()->OpenFileSystemTree(home->index());
    ASSERT_TRUE(settle(explorer));
    // Enter on a row opens it as a double click does.
    ASSERT_TRUE(selectRow(explorer, "user"));
    // Enter on the selected "user" row must open it as a double click does.
    QTest::keyClick(explorer->fileTable(), Qt::Key_Return);
    ASSERT_TRUE(settle(explorer));
    EXPECT_TRUE(listedNames(explorer).contains("notes.txt"));
    EXPECT_TRUE(explorer->countsLabel()->text().endsWith("(user)")) << explorer->countsLabel()->text().toStdString();
    EXPECT_NE(childNamed(home, "user"), nullptr);
    // 5000 / 1024 ≈ 4.88, shown to one decimal place as "4.9 KB".
    EXPECT_EQ(explorer->fileModel()->index(rowOf(explorer, "notes.txt"), 1).data().toString(), QStringLiteral("4.9 KB"));

    // Check File needs no backup: its status and progress are the tab's own.
    ASSERT_TRUE(selectRow(explorer, "notes.txt"));
    explorer->fileSystem()->CheckSelectedFile();
    ASSERT_TRUE(settle(explorer));
    EXPECT_TRUE(explorer->log()->toPlainText().contains(
        "Check Completed.\nFiles: 1\nFolders: 0\nBytes Read: 8192\nDetected Errors: 0"))
        << explorer->log()->toPlainText().toStdString();
    explorer->tasks()->refresh();
    EXPECT_EQ(explorer->statusLabel()->text(), QStringLiteral("Completed."));
    EXPECT_EQ(explorer->progressBar()->value(), 100);

    // "Close Opened Files" keeps a tab of a local image.
    window_->CloseOpenedFiles();
    EXPECT_EQ(window_->rightTabs()->count(), MainWindow::FirstExplorerTab + 1);
}

// LVM2 logical volumes follow the partitions in the tree; one spread over
// both physical volumes opens, lists and saves its files like a partition.
TEST_F(ExplorerWindow, ShowsLogicalVolumesAfterThePartitionsAndReadsThem)
{
    orvane::testing::LvmDiskLayout layout = orvane::testing::TwoLvmPartitions("orvwinvg", 24 * kMiB, 20480, 24576, 20480);
    layout.volumes = {{"spread", {{3, {{1, 2}}}, {3, {{0, 1}}}}}};
    const std::string disk = dir_.file("lvm.img");
    const orvane::testing::LvmDisk made = orvane::testing::MakeLvmDisk(disk, layout, dir_.path());
    if (made.skipped)
        GTEST_SKIP() << made.problem;
    ASSERT_EQ(made.problem, "");
    const std::string tree = dir_.file("tree");
    std::string large;
    // Decimal numbers joined by commas until at least 4 MiB: the content differs at each offset,
    // so a misplaced piece of data changes the saved bytes.
    for (int i = 0; large.size() < 4 * kMiB; ++i)
        large += std::to_string(i) + ",";
    orvane::testing::WriteTreeFile(tree + "/data/large.txt", large);
    orvane::testing::ExtImageOptions options;
    options.size = "6M";
    ASSERT_EQ(orvane::testing::MakeExtImage(tree, dir_.file("ext.img"), options), "");
    const Bytes ext = ReadWholeFile(dir_.file("ext.img"));
    // The ext image is written into the logical volume across the extents that `layout` gives it.
    orvane::testing::WriteLogicalVolume(disk, layout, made, layout.volumes[0], std::string(ext.begin(), ext.end()));

    dialogs_->files = {QString::fromStdString(disk)};
    window_->explorers()->openVirtualDiskFile();
    auto* explorer = qobject_cast<DiskExplorerWindow*>(window_->rightTabs()->currentWidget());
    ASSERT_NE(explorer, nullptr);
    // Row 2 comes after the two partition rows, which is where the logical volume is listed.
    ASSERT_TRUE(openRoot(explorer, 2)) << explorer->log()->toPlainText().toStdString();
    ASSERT_EQ(explorer->diskItem()->rowCount(), 3);
    EXPECT_EQ(explorer->diskItem()->child(2)->text(), QStringLiteral("Logical volume orvwinvg/spread (linear)"));
    EXPECT_TRUE(listedNames(explorer).contains("data"));
    QStandardItem* data = childNamed(explorer->diskItem()->child(2), "data");
    ASSERT_NE(data, nullptr);
    explorer->fileSystem()->OpenFileSystemTree(data->index());
    ASSERT_TRUE(settle(explorer));
    ASSERT_TRUE(selectRow(explorer, "large.txt"));
    const std::string out = dir_.file("large.out");
    dialogs_->files = {QString::fromStdString(out)};
    explorer->fileSystem()->SaveSelectedFile();
    ASSERT_TRUE(settle(explorer));
    const Bytes saved = ReadWholeFile(out);
    EXPECT_TRUE(saved == Bytes(large.begin(), large.end()));
}

// A volume group over two disks stored side by side: opened from the folder
// tree, the second disk shows the logical volume, readable, says which other
// disk it is also on, and saves a file that crosses from one disk to the other.
TEST_F(ExplorerWindow, ALogicalVolumeOverTwoStoredDisksReadsFromEither)
{
    // The volume group's image is later cut into two disks of this size.
    constexpr uint64_t kDiskBytes = 12 * kMiB;
    orvane::testing::LvmDiskLayout layout = orvane::testing::TwoWholeDiskVolumes("orvspanvg", kDiskBytes);
    layout.volumes = {{"both", {{11, {{0, 0}}}, {11, {{1, 0}}}}}};
    const std::string image = dir_.file("both.img");
    const orvane::testing::LvmDisk made = orvane::testing::MakeLvmDisk(image, layout, dir_.path());
    if (made.skipped)
        GTEST_SKIP() << made.problem;
    ASSERT_EQ(made.problem, "");
    std::string large;
    // A file of at least 16 MiB cannot fit on one 12 MiB disk, so its data crosses from one disk
    // to the other.
    for (int i = 0; large.size() < 16 * kMiB; ++i)
        large += std::to_string(i) + ";";
    const std::string tree = dir_.file("tree");
    orvane::testing::WriteTreeFile(tree + "/large.txt", large);
    orvane::testing::ExtImageOptions options;
    options.size = "22M";
    ASSERT_EQ(orvane::testing::MakeExtImage(tree, dir_.file("ext.img"), options), "");
    const Bytes ext = ReadWholeFile(dir_.file("ext.img"));
    orvane::testing::WriteLogicalVolume(image, layout, made, layout.volumes[0], std::string(ext.begin(), ext.end()));
    // Cut at 12 MiB into two images, stored side by side in the backup.
    orvane::testing::SplitImage(image, kDiskBytes, dir_.file("disk0.img"), dir_.file("disk1.img"));

    DiskExplorerWindow* explorer = openStoredDisk(
        [&](ContainerBuilder& b) {
            b.addImageFile("disk0.img", dir_.file("disk0.img"));
            b.addImageFile("disk1.img", dir_.file("disk1.img"));
        },
        {}, QStringLiteral("disk1.img"));
    ASSERT_NE(explorer, nullptr) << window_->tasks()->log()->toPlainText().toStdString();
    ASSERT_TRUE(openRoot(explorer, 0)) << explorer->log()->toPlainText().toStdString();
    ASSERT_EQ(explorer->diskItem()->rowCount(), 1);
    EXPECT_EQ(explorer->diskItem()->child(0)->text(), QStringLiteral("Logical volume orvspanvg/both (linear), also on /disk0.img"));
    ASSERT_TRUE(selectRow(explorer, "large.txt")) << listedNames(explorer).join(",").toStdString();
    const std::string out = dir_.file("large.out");
    dialogs_->files = {QString::fromStdString(out)};
    explorer->fileSystem()->SaveSelectedFile();
    ASSERT_TRUE(settle(explorer));
    const Bytes saved = ReadWholeFile(out);
    EXPECT_TRUE(saved == Bytes(large.begin(), large.end()));
}

// A stored disk whose block table is not an index page: the "File Error" box
// of the main window, and the tree stays closed.
TEST_F(ExplorerWindow, AStoredDiskWithoutTablesShowsTheFileErrorBox)
{
    ContainerBuilder builder;
    builder.addFolder("Config");
    const orvane::PageRef notIndex = builder.allocatePage();
    // A page of 4096 bytes, each 0x11, so it cannot be read as an index page.
    builder.setPage(notIndex, std::vector<uint8_t>(4096, 0x11));
    builder.write(dir_.file("plain.vbk"));
    window_->openBackupPath(QString::fromStdString(dir_.file("plain.vbk")));
    ASSERT_TRUE(waitFor([&] { return window_->folders()->model()->rowCount() > 0 && !window_->hasRunningWorker(); }));
    const std::vector<uint8_t> page = orvane::testing::DirectoryPage({{5, "broken.img", 2 * kMiB, notIndex}});
    // A record built from the directory page points the disk's block table at that page.
    const auto record = orvane::DirItemRecord::fromBytes(orvane::ByteSpan(page.data(), 192));
    DiskExplorerWindow* explorer = window_->explorers()->openStoredDisk(record);
    ASSERT_TRUE(waitFor([&] { return !explorer->hasRunningWorker(); }));
    // Delivers the queued error message to the scripted dialogs before they are checked.
    QApplication::processEvents();
    ASSERT_FALSE(dialogs_->asked.empty());
    EXPECT_TRUE(dialogs_->asked.back().startsWith("File Error | File Cannot Be Recovered")) << dialogs_->asked.back().toStdString();
    // The tree stays disabled because the block list could not be built.
    EXPECT_FALSE(explorer->tree()->isEnabled());
}

TEST_F(ExplorerWindow, RecompilesTheBlockListAndClosesItsTabsWhenAnotherBackupOpens)
{
    NTFS_DISK_OR_SKIP(disk);
    DiskExplorerWindow* explorer = openStoredDisk([&](ContainerBuilder& b) { b.addImageFile("disk.img", disk.image); });
    ASSERT_NE(explorer, nullptr);
    const QString completed = "Completed | disk.img Available For Analysis.";
    dialogs_->asked.clear();
    // Recompiling disables the tree until the new list arrives, then shows the "Completed" message
    // again.
    explorer->blockList()->RefreshAllocationTable();
    ASSERT_TRUE(waitFor([&] { return asked(completed) && explorer->tree()->isEnabled(); }));
    EXPECT_EQ(explorer->allocationModel()->rowCount(), 16);

    // A read under way: another backup is refused until it ends.
    explorer->fileSystem()->OpenFileSystemTree(explorer->diskItem()->index());
    dialogs_->asked.clear();
    window_->openBackupPath(QString::fromStdString(dir_.file("disk.vbk")));
    // The read can end before the check, so the refusal is expected only while it still runs.
    if (explorer->hasRunningWorker()) {
        EXPECT_TRUE(asked("System Status | Another Task is Running."));
    }
    ASSERT_TRUE(settle(explorer));
    // Opened again once idle, the backup closes every stored-disk tab.
    window_->openBackupPath(QString::fromStdString(dir_.file("disk.vbk")));
    EXPECT_EQ(window_->rightTabs()->count(), MainWindow::FirstExplorerTab);
    EXPECT_EQ(window_->explorers()->storedDiskCount(), 0);
}

// The tab of a stored disk closed while its block list compiles, then while
// a save reads the disk: the tab waits, and the reader outlives every read.
TEST_F(ExplorerWindow, ClosingAStoredDiskTabUnderItsWorkersWaitsForThem)
{
    NTFS_DISK_OR_SKIP(disk);
    DiskExplorerWindow* explorer = openStoredDisk([&](ContainerBuilder& b) { b.addImageFile("disk.img", disk.image); });
    ASSERT_NE(explorer, nullptr);
    const auto items = window_->folders()->model()->findItems(QStringLiteral("disk.img"));
    orvane::DirItemRecord record;
    ASSERT_TRUE(orvane::app::DirItemOf(items.first(), record));

    // A second tab of the same record starts compiling its block list and is closed at once.
    DiskExplorerWindow* compiling = window_->explorers()->openStoredDisk(record);
    window_->explorers()->closeTab(window_->rightTabs()->indexOf(compiling));
    EXPECT_FALSE(window_->tasks()->taskRuns()) << "the compile ended with its tab";

    ASSERT_TRUE(openRoot(explorer));
    ASSERT_TRUE(selectRow(explorer, "big.bin"));
    dialogs_->files = {QString::fromStdString(dir_.file("big.out"))};
    // The save starts a read; the tab is closed while it runs.
    explorer->fileSystem()->SaveSelectedFile();
    window_->explorers()->closeTab(window_->rightTabs()->indexOf(explorer));
    // closeTab waited for the save's read, so no worker remains.
    EXPECT_FALSE(window_->hasRunningWorker());
    QApplication::processEvents();
    EXPECT_EQ(window_->rightTabs()->count(), MainWindow::FirstExplorerTab);
}

// An ext and an NTFS partition on one disk: a folder is read with its own
// partition's file system, whichever partition was opened last.
TEST_F(ExplorerWindow, ReadsEachFolderWithItsOwnPartitionsFileSystem)
{
    NTFS_DISK_OR_SKIP(disk);
    if (!orvane::testing::ToolAvailable("mke2fs") || !orvane::testing::ToolAvailable("sfdisk"))
        GTEST_SKIP() << "mke2fs or sfdisk is missing";
    const std::string tree = dir_.file("tree");
    orvane::testing::WriteTreeFile(tree + "/home/user/notes.txt", "notes\n");
    const std::string ext = dir_.file("ext.img");
    orvane::testing::ExtImageOptions options;
    options.size = "8M";
    ASSERT_EQ(orvane::testing::MakeExtImage(tree, ext, options), "");
    const std::string image = dir_.file("two.img");
    // Partition 1 holds the ext image at sector 2048 (8 MiB); partition 2, type 7, holds the
    // shared NTFS volume at sector 20480 for 32768 sectors (16 MiB).
    ASSERT_TRUE(orvane::testing::MakePartitionedImage(image, 40 * kMiB,
                                                      "label: dos\nstart=2048, size=16384, type=83\n"
                                                      "start=20480, size=32768, type=7\n"));
    ASSERT_EQ(orvane::testing::RunShell("dd if=" + ext + " of=" + image + " bs=512 seek=2048 conv=notrunc status=none"), 0);
    ASSERT_EQ(orvane::testing::RunShell("dd if=" + disk.image + " of=" + image + " bs=512 seek=20480 conv=notrunc status=none"), 0);

    DiskExplorerWindow* explorer = window_->explorers()->openVirtualDiskPath(QString::fromStdString(image));
    ASSERT_TRUE(openRoot(explorer, 0));
    // The "home" item is made while the ext partition is open and used after the NTFS one.
    QStandardItem* home = childNamed(explorer->diskItem()->child(0), "home");
    ASSERT_NE(home, nullptr);
    // The NTFS partition is opened last, so it is the most recently used file system when "home"
    // opens.
    explorer->fileSystem()->OpenFileSystemTree(partitionIndex(explorer, 1));
    ASSERT_TRUE(settle(explorer));
    ASSERT_TRUE(listedNames(explorer).contains("docs")) << listedNames(explorer).join(",").toStdString();

    // "home" belongs to the ext partition and must be read with ext, not with the NTFS file system
    // just opened.
    explorer->fileSystem()->OpenFileSystemTree(home->index());
    ASSERT_TRUE(settle(explorer));
    EXPECT_EQ(listedNames(explorer), QStringList{"user"}) << explorer->log()->toPlainText().toStdString();
    // Row 0 is "user", the only entry of home, opened from the table.
    explorer->fileSystem()->OpenFolderFromTable(explorer->fileModel()->index(0, 0));
    ASSERT_TRUE(settle(explorer));
    EXPECT_EQ(listedNames(explorer), QStringList{"notes.txt"});
    ASSERT_TRUE(selectRow(explorer, "notes.txt"));
    const std::string out = dir_.file("notes.out");
    dialogs_->files = {QString::fromStdString(out)};
    explorer->fileSystem()->SaveSelectedFile();
    ASSERT_TRUE(settle(explorer));
    // The saved bytes are those of the ext file, "notes\n".
    EXPECT_EQ(ReadWholeFile(out), Text("notes\n"));
}

// A stored differencing VHDX (an ext4 disk with a file more than its parent,
// written by debugfs) beside its parent: the explorer reads the disk inside
// over the parent, says so, lists, saves and checks its files, and marks none.
TEST_F(ExplorerWindow, ExploresTheDiskInsideAStoredDifferencingVhdxOverItsParent)
{
    for (const char* tool : {"qemu-img", "mke2fs", "debugfs"})
        if (!orvane::testing::ToolAvailable(tool))
            GTEST_SKIP() << tool << " is missing (qemu-utils, e2fsprogs)";
    const std::string tree = dir_.file("tree");
    orvane::testing::WriteTreeFile(tree + "/a.txt", "first file\n");
    // Two sizes spanning several 1 MiB VHDX blocks: big.bin is written into the parent image,
    // added.bin only into the child.
    const Bytes big = PatternData(700000, 4), added = PatternData(300000, 5);
    WriteFile(tree + "/big.bin", big);
    orvane::testing::ExtImageOptions options;
    options.size = "16M";
    const std::string parentImage = dir_.file("parent.img"), childImage = dir_.file("child.img");
    ASSERT_EQ(orvane::testing::MakeExtImage(tree, parentImage, options), "");
    // The child starts as a copy of the parent, then debugfs writes added.bin into the child
    // alone.
    ASSERT_EQ(orvane::testing::RunShell("cp " + parentImage + " " + childImage), 0);
    WriteFile(dir_.file("added.src"), added);
    ASSERT_EQ(orvane::testing::RunShell("debugfs -w -R 'write " + dir_.file("added.src") + " added.bin' " + childImage
                                        + " >/dev/null 2>&1"),
              0);
    for (const std::string name : {"parent", "child"})
        ASSERT_EQ(orvane::testing::ConvertToVhdx(dir_.file(name + ".img"), dir_.file(name + ".vhdx"), "-o block_size=1M"), "");
    Bytes child = ReadWholeFile(dir_.file("child.vhdx"));
    // The child VHDX bytes are rewritten in memory from the raw and VHDX forms of both disks, then
    // saved as child-diff.vhdx.
    orvane::testing::MakeDifferencingVhdx(child, ReadWholeFile(childImage), ReadWholeFile(dir_.file("parent.vhdx")),
                                          ReadWholeFile(parentImage), {{"Base.vhdx"}, {}, {}});
    WriteFile(dir_.file("child-diff.vhdx"), child);
    // The differencing disk is stored as disk.img and its parent beside it as base.vhdx.
    DiskExplorerWindow* explorer = openStoredDisk([&](ContainerBuilder& b) {
        b.addImageFile("disk.img", dir_.file("child-diff.vhdx"));
        b.addImageFile("base.vhdx", dir_.file("parent.vhdx"));
    });
    ASSERT_NE(explorer, nullptr);
    ASSERT_TRUE(openRoot(explorer)) << explorer->log()->toPlainText().toStdString();
    const QString log = explorer->log()->toPlainText();
    EXPECT_TRUE(log.contains("The disk is read inside a VHDX file, over /base.vhdx.")) << log.toStdString();
    // Reading over the parent must not log any warning.
    EXPECT_FALSE(log.contains("Warning")) << log.toStdString();
    EXPECT_TRUE(explorer->countsLabel()->text().startsWith("Disk in a VHDX file, over /base.vhdx"))
        << explorer->countsLabel()->text().toStdString();
    for (const char* name : {"a.txt", "big.bin", "added.bin"})
        EXPECT_TRUE(listedNames(explorer).contains(name)) << name;
    // Both files are saved: big.bin exists in the parent and the child, added.bin only in the
    // child.
    for (const auto& [name, bytes] : {std::pair{"big.bin", big}, std::pair{"added.bin", added}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(selectRow(explorer, name));
        const std::string out = dir_.file(std::string(name) + ".out");
        dialogs_->files = {QString::fromStdString(out)};
        explorer->fileSystem()->SaveSelectedFile();
        ASSERT_TRUE(settle(explorer));
        EXPECT_TRUE(ReadWholeFile(out) == bytes) << "not the file's bytes";
    }
    ASSERT_TRUE(selectRow(explorer, "big.bin"));
    explorer->fileSystem()->CheckSelectedFile();
    ASSERT_TRUE(settle(explorer));
    EXPECT_TRUE(explorer->log()->toPlainText().contains("Detected Errors: 0")) << explorer->log()->toPlainText().toStdString();
    // Every block the disk needs is in the backup, so no file is marked as missing blocks.
    EXPECT_FALSE(explorer->log()->toPlainText().contains("blocks the backup does not hold"));
}
