// The stored-file workers as the window runs them: compiling a file's
// allocation for a reader, dumping the blockstore, and saving a stored file
// from the folder tree's context menu. Real widgets offscreen, built
// containers, dialogs answered by the test.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QLabel>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>
#include <algorithm>
#include <atomic>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "DumpBlockStoreThread.h"
#include "OpenFileAllocationThread.h"
#include "FolderTreeController.h"
#include "MainWindow.h"
#include "StoreTablesController.h"
#include "ExplorerTabsController.h"
#include "BlockstoreDumpController.h"
#include "PageBytes.h"
#include "SaveBlocksThread.h"
#include "StoredFileReader.h"
#include "StoredFileSave.h"
#include "SummaryPanel.h"
#include "TaskPane.h"
#include <sys/stat.h>
#include "TestContainers.h"
#include "ScriptedDialogs.h"
#include "DirItemMetaType.h"
#include "Sha256Hex.h"
#include "TempDir.h"

using orvane::testing::ContainerBuilder;
using orvane::testing::PatternData;
using orvane::testing::ReadWholeFile;
using orvane::testing::TempDir;

namespace {

// One block is 1048576 bytes, as the "Block Size :1048576" log line shows, so the sample sizes are
// chosen around it: disk0.img (2 MiB + 100) spans three blocks with 100 bytes in the last, and
// exact.bin fills exactly one.
constexpr uint64_t kMiB = 1048576;


// Holds a worker at one of its log lines until the test lets it go (or a
// timeout passes), so the window can be looked at while the worker is at a
// known point.
class WorkerGate {
public:
    // The line is a prefix: onLine matches it with startsWith, so a line that goes on past it
    // (such as "Selected Path :" followed by the path) still holds the worker.
    explicit WorkerGate(QString line) : line_(std::move(line)) {}

    // Connected directly: runs on the worker's thread.
    void onLine(const QString& text)
    {
        // Every other line passes straight through, so the worker stops only at the chosen line
        // and at every later line that starts the same way.
        if (!text.startsWith(line_))
            return;
        // Set before waiting, so the test thread's waitFor on reached() sees the worker stopped at
        // the line and not merely past it.
        reached_ = true;
        QElapsedTimer timer;
        timer.start();
        // Polls every 2 ms for at most 15 s: if a test never calls release, the worker goes on
        // after the timeout instead of hanging the whole run.
        while (!released_ && timer.elapsed() < 15000)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    bool reached() const { return reached_; }
    void release() { released_ = true; }

private:
    QString line_;
    // Both flags are atomic because onLine writes and reads them on the worker's thread while
    // reached() and release() run on the test thread.
    std::atomic<bool> reached_{false};
    std::atomic<bool> released_{false};
};

// Each test gets a new MainWindow with scripted dialogs and its own temporary work root; dir_,
// declared first, is destroyed last, so the folder outlives the window that writes into it.
class StoredFileWorkers : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_ = std::make_unique<MainWindow>();
        // dialogs_ points into dialogs the window owns, so it is valid only while window_ lives.
        dialogs_ = ScriptWindow(*window_, dir_.path());
    }

    void TearDown() override
    {
        // A test that destroys the window itself (closing it during a dump) leaves nothing to tear
        // down.
        if (!window_)
            return;
        // Waits for every worker to end before the window is destroyed, so that no worker still
        // reports to widgets that are gone.
        EXPECT_TRUE(waitFor([&] { return !window_->hasRunningWorker(); }));
        QCoreApplication::sendPostedEvents();   // tree items still queued by a worker reach the window
        window_.reset();
    }

    // Root entries: a folder, and three stored files of types 5, 2 and 3.
    std::string writeSample(ContainerBuilder& builder)
    {
        // data_ keeps the bytes of the three root files so that saves and dumps can be compared
        // against them; the bytes of Config/settings.xml are not kept and are never checked.
        data_["disk0.img"] = PatternData(2 * kMiB + 100, 2);
        data_["notes.txt"] = PatternData(300, 3);
        data_["exact.bin"] = PatternData(kMiB, 4);
        // With the folder, the root holds four entries, which is why openSample waits for
        // "Displayed 4 entries.".
        builder.addFolder("Config");
        builder.addFile("Config/settings.xml", 3, PatternData(5000, 1));
        builder.addFile("disk0.img", 5, data_["disk0.img"]);
        builder.addFile("notes.txt", 2, data_["notes.txt"]);
        builder.addFile("exact.bin", 3, data_["exact.bin"]);
        // backup_ and built_ are set here as well as returned; built_ holds the table references,
        // blockstore indices and block offsets that later tests look up.
        backup_ = dir_.file("sample.vbk");
        built_ = builder.write(backup_);
        return backup_;
    }

    static orvane::testing::BuilderOptions options()
    {
        orvane::testing::BuilderOptions o;
        // Every container this fixture builds uses these options, the sample and the ones tests
        // build themselves alike.
        o.fullTableEntryCounts = true;
        return o;
    }

    void openSample()
    {
        ContainerBuilder builder(options());
        window_->openBackupPath(QString::fromStdString(writeSample(builder)));
        // The log line can come before the worker has ended, so both are awaited; on failure the
        // whole log is printed.
        ASSERT_TRUE(waitFor([&] { return logHas("Displayed 4 entries.") && !window_->hasRunningWorker(); }))
            << logText().toStdString();
    }

    QString logText() const { return window_->tasks()->log()->toPlainText(); }
    // The status line once the window has looked at its tasks.
    std::string shownStatus() const
    {
        window_->tasks()->refresh();
        return window_->tasks()->statusLabel()->text().toStdString();
    }
    bool logHas(const QString& text) const { return logText().contains(text); }

    QModelIndex rootIndex(const QString& name) const
    {
        // findItems searches only the model's top-level rows, so only root entries are found; an
        // unknown name gives an invalid index, for which makeContextMenu returns nullptr.
        const auto found = window_->folders()->model()->findItems(name);
        return found.isEmpty() ? QModelIndex() : found.first()->index();
    }

    // Runs "Save Stored File…" from the item's context menu.
    void saveFromMenu(const QString& name, const std::string& output)
    {
        // The caller owns the menu makeContextMenu returns, so the unique_ptr deletes it when this
        // method ends.
        std::unique_ptr<QMenu> menu(window_->folders()->makeContextMenu(rootIndex(name)));
        ASSERT_NE(menu, nullptr) << name.toStdString();
        // A stored file's menu has exactly two actions, the save first and the mount last;
        // triggering first() relies on that order.
        ASSERT_EQ(menu->actions().size(), 2);
        EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Save Stored File\u2026"));
        EXPECT_EQ(menu->actions().last()->text(), QStringLiteral("Mount\u2026"));
        // Assigning replaces the whole queue, so leftover answers from an earlier save cannot
        // answer this one; the save's file dialog takes this single path.
        dialogs_->files = {QString::fromStdString(output)};
        menu->actions().first()->trigger();
    }

    bool waitForSave()
    {
        // "Saved Bytes :" is the last line of each save the tests expect, including a stopped one
        // ("Saved Bytes :0"), so this waits for any kind of ending.
        return waitFor([&] { return logHas("Saved Bytes :") && !window_->hasRunningWorker(); });
    }

    TempDir dir_;
    std::unique_ptr<MainWindow> window_;
    ScriptedDialogs* dialogs_ = nullptr;
    std::string backup_;
    orvane::testing::BuiltContainer built_;
    std::map<std::string, std::vector<uint8_t>> data_;
};

} // namespace

TEST_F(StoredFileWorkers, SaveStoredFileWritesExactlyTheStoredBytes)
{
    openSample();
    // Folders offer no menu, and neither does an invalid index.
    EXPECT_EQ(window_->folders()->makeContextMenu(rootIndex("Config")), nullptr) << "folders offer no menu";
    EXPECT_EQ(window_->folders()->makeContextMenu(QModelIndex()), nullptr);

    const char* const names[] = {"disk0.img", "notes.txt", "exact.bin"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // The log is cleared for each file so that the comparison below sees exactly one save's
        // lines.
        window_->tasks()->log()->clear();
        const std::vector<uint8_t>& data = data_.at(name);
        const std::string out = dir_.file(std::string(name) + ".out");
        saveFromMenu(QString::fromLatin1(name), out);
        ASSERT_TRUE(waitForSave()) << logText().toStdString();

        // For disk0.img the log reads "Data Range :0:2097252" and "Bytes To Write :2097252, of
        // which this backup holds 2097252.", since 2 × 1048576 + 100 = 2097252 and every block is
        // in the backup.
        const QString expected = QStringLiteral("Compiling File BlockStore ...\nStarting Object Dumping ...\n"
                                                "Data Range :0:%1\nBlock Size :1048576\nSelected Path :%2\n"
                                                "Bytes To Write :%1, of which this backup holds %1.\nSaved Bytes :%1")
                                     .arg(data.size()).arg(QString::fromStdString(out));
        EXPECT_EQ(logText(), expected);
        // disk0.img comes out as 2097252 bytes, not three whole blocks of 3145728.
        EXPECT_TRUE(ReadWholeFile(out) == data) << "the saved file is the stored file, not whole blocks";
        EXPECT_FALSE(window_->tasks()->taskRuns());
        window_->tasks()->refresh();
        EXPECT_EQ(window_->tasks()->statusLabel()->text(), QStringLiteral("Completed."));
        // A finished save leaves the bar at 100 and the status at "Completed.".
        EXPECT_EQ(window_->tasks()->progressBar()->value(), 100);
    }
}

// The window's save checks blocks as the command line does by default: a
// plain block with a flipped byte is named and saved as zeros; a file of no
// bytes saves as an empty file. The blockstore table counts blocks per kind.
TEST_F(StoredFileWorkers, SavesCheckBlocksByDefaultAndAnEmptyFileSavesEmpty)
{
    ContainerBuilder builder(options());
    const std::vector<uint8_t> plainData = PatternData(5000, 6);
    builder.addFile("plain.bin", 3, plainData, orvane::testing::FileOptions(true));
    builder.addFile("empty.txt", 3, {});
    builder.addFile("other.bin", 3, PatternData(kMiB + 1, 7));
    backup_ = dir_.file("checked.vbk");
    built_ = builder.write(backup_);
    // The backup offset of plain.bin's first (and only) block: its blockstore index looked up in
    // the table of block offsets.
    const uint64_t plainBlock = built_.blockOffsets.at(built_.files.at("plain.bin").blockstoreIndices.at(0));
    const std::vector<uint8_t> bytes = ReadWholeFile(backup_);
    // Flips the lowest bit of one byte inside that block, so the block's MD5 no longer matches and
    // the save must report it.
    ContainerBuilder::overwrite(backup_, plainBlock + 10, {uint8_t(bytes.at(plainBlock + 10) ^ 1)});
    window_->openBackupPath(QString::fromStdString(backup_));
    ASSERT_TRUE(waitFor([&] { return logHas("Displayed 3 entries.") && !window_->hasRunningWorker(); }))
        << logText().toStdString();
    // The blockstore table fills separately from the folder tree, so it gets its own wait.
    ASSERT_TRUE(waitFor([&] { return window_->storeTables()->blockstoreTable()->model()->rowCount() > 0; }));
    const QLabel* kinds = window_->storeTables()->blockstoreTable()->parentWidget()->findChild<QLabel*>();
    ASSERT_NE(kinds, nullptr);
    // Three blocks in all: other.bin (1 MiB + 1 byte) takes two LZ4 blocks, plain.bin one plain
    // block, and empty.txt none.
    EXPECT_EQ(kinds->text(), QStringLiteral("Blocks by compression: LZ4 2, plain 1"));

    const std::string plainOut = dir_.file("plain.out");
    saveFromMenu(QStringLiteral("plain.bin"), plainOut);
    ASSERT_TRUE(waitForSave()) << logText().toStdString();
    EXPECT_TRUE(logHas(QStringLiteral("Written as zeros: block 0: MD5 mismatch"))) << logText().toStdString();
    const std::vector<uint8_t> saved = ReadWholeFile(plainOut);
    // plain.bin's 5000 bytes all lie in the damaged block, so the whole file comes back as 5000
    // zeros, at its own size.
    EXPECT_EQ(saved, std::vector<uint8_t>(plainData.size(), 0));
    // The outcome is said where the user looks: the status line, and the
    // summary, which counts the damaged block and no longer says good status.
    window_->tasks()->refresh();
    EXPECT_EQ(shownStatus(), "Completed with warnings: blocks 0 could not be read and are zeros.");
    const SummaryPanel* summary = window_->summary();
    EXPECT_TRUE(summary->value(QStringLiteral("Damaged Blocks:"))->text().startsWith(QStringLiteral("1 block found")))
        << summary->value(QStringLiteral("Damaged Blocks:"))->text().toStdString();
    EXPECT_EQ(summary->value(QStringLiteral("File Status:"))->text(), QStringLiteral("Damaged Blocks Found"));

    window_->tasks()->log()->clear();
    const std::string emptyOut = dir_.file("empty.out");
    saveFromMenu(QStringLiteral("empty.txt"), emptyOut);
    ASSERT_TRUE(waitForSave()) << logText().toStdString();
    // A file of no bytes still ends with the usual last line, here with a count of 0, and is not
    // reported as lost.
    EXPECT_TRUE(logHas(QStringLiteral("Saved Bytes :0"))) << logText().toStdString();
    EXPECT_FALSE(logHas(QStringLiteral("Cannot Be Recovered"))) << logText().toStdString();
    // The output exists even though nothing was written into it.
    EXPECT_TRUE(std::ifstream(emptyOut).good());
    EXPECT_TRUE(ReadWholeFile(emptyOut).empty());
    // The status now says plain "Completed.": it follows the latest save, not the earlier one's
    // warnings.
    EXPECT_EQ(shownStatus(), "Completed.");
}

// summary.xml of the real incremental container is 26,317 bytes: saved
// exactly, it is the file an independent reader finds.
TEST_F(StoredFileWorkers, SavesASmallFileOfTheRealContainerExactly)
{
    const std::string sample = orvane::testing::TestdataFile("agent-incremental.vib");
    // An empty path means the sample is absent, and the test is skipped rather than failed.
    if (sample.empty())
        GTEST_SKIP() << "sample container not present";
    window_->openBackupPath(QString::fromStdString(sample));
    // Only the prefix is awaited, because the test does not fix the real container's entry count.
    ASSERT_TRUE(waitFor([&] { return logHas("Displayed ") && !window_->hasRunningWorker(); })) << logText().toStdString();
    QStandardItem* folder = window_->folders()->model()->item(0);
    ASSERT_NE(folder, nullptr);
    // The folder's children load through a worker, so the test waits for its five rows to appear.
    window_->folders()->OpenFolder(folder->index());
    ASSERT_TRUE(waitFor([&] { return folder->rowCount() == 5 && !window_->hasRunningWorker(); })) << logText().toStdString();
    std::unique_ptr<QMenu> menu(window_->folders()->makeContextMenu(folder->child(0)->index()));
    ASSERT_NE(menu, nullptr);
    const std::string out = dir_.file("summary.xml");
    dialogs_->files = {QString::fromStdString(out)};
    menu->actions().first()->trigger();
    ASSERT_TRUE(waitForSave()) << logText().toStdString();
    const std::vector<uint8_t> written = ReadWholeFile(out);
    // Size and SHA-256 are compared against fixed values for this sample.
    EXPECT_EQ(written.size(), 26317u);
    EXPECT_EQ(orvane::testing::Sha256Hex(written), "ba00f950a67ba3b6047896552cb85503fc3502c9fd4e8334aee3cc75d0b0108d");
    EXPECT_EQ(shownStatus(), "Completed.");
}

// A 64 GiB incremental disk that holds two blocks: the save says so before
// writing, leaves the rest as holes and does not call it a plain success.
TEST_F(StoredFileWorkers, SavesAnIncrementalDiskAsASparseFile)
{
    ContainerBuilder builder(options());
    // 64 GiB is 68719476736 bytes, or 65536 blocks of 1 MiB; the increment holds only blocks 0 and
    // 40000, so 2097152 bytes are held and 65534 blocks are missing, as the expected log says.
    const uint64_t diskSize = 64ull << 30;
    builder.addIncrementDisk("disk.vhdx", diskSize, {{0, PatternData(kMiB, 7)}, {40000, PatternData(kMiB, 8)}});
    backup_ = dir_.file("increment.vib");
    builder.write(backup_);
    window_->openBackupPath(QString::fromStdString(backup_));
    ASSERT_TRUE(waitFor([&] { return logHas("Displayed 1 entries.") && !window_->hasRunningWorker(); }))
        << logText().toStdString();

    const std::string out = dir_.file("disk.out");
    saveFromMenu(QStringLiteral("disk.vhdx"), out);
    // The output is 64 GiB long, even if mostly holes, so this save gets 60 s instead of the
    // default 15 s.
    ASSERT_TRUE(waitFor([&] { return logHas("Saved Bytes :") && !window_->hasRunningWorker(); }, 60000))
        << logText().toStdString();
    EXPECT_TRUE(logHas("Bytes To Write :68719476736, of which this backup holds 2097152; 65534 of the 65536 blocks are "
                       "not in its block list (an incremental backup holds only the blocks that changed) and are left "
                       "as holes (zeros)."))
        << logText().toStdString();
    EXPECT_EQ(shownStatus(), "Completed; blocks this backup does not hold are holes (zeros).");

    struct stat info {};
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    EXPECT_EQ(uint64_t(info.st_size), diskSize);
    // st_blocks counts 512-byte units; under 16 MiB allocated for a 64 GiB file shows the missing
    // blocks were skipped as holes, with 2 MiB of real data.
    EXPECT_LT(uint64_t(info.st_blocks) * 512, 16 * kMiB) << "the blocks the backup does not hold are holes";
    std::ifstream saved(out, std::ios::binary);
    std::vector<uint8_t> block(kMiB);
    // Block 40000 starts at 40000 × 1048576 bytes; it must hold the second block the builder was
    // given.
    saved.seekg(std::streamoff(40000 * kMiB));
    saved.read(reinterpret_cast<char*>(block.data()), std::streamsize(kMiB));
    EXPECT_TRUE(block == PatternData(kMiB, 8));
}

// Room is measured before a byte is written.
TEST(StoredFileSaveRoom, IsMeasuredInTheOutputsFolder)
{
    TempDir dir;
    std::string why;
    // A small size fits; the reason string is printed only if it does not.
    EXPECT_TRUE(orvane::StoredFileSave::HasRoomFor(dir.file("out.bin"), 4096, why)) << why;
    // Half the largest 64-bit value cannot fit on any disk, so the check fails and the reason
    // reports the free bytes.
    EXPECT_FALSE(orvane::StoredFileSave::HasRoomFor(dir.file("out.bin"), ~uint64_t(0) / 2, why));
    EXPECT_NE(why.find(" bytes free, "), std::string::npos) << why;
    // An output whose folder does not exist also fails the check.
    EXPECT_FALSE(orvane::StoredFileSave::HasRoomFor(dir.file("missing/out.bin"), 1, why));
}

// After the file analysis of a backup whose header and slots are wiped, the
// tree lists lost files; "Save Stored File…" saves them like any stored file.
TEST_F(StoredFileWorkers, SaveStoredFileSavesALostFileOfTheRebuild)
{
    ContainerBuilder builder(options());
    writeSample(builder);
    // Wiping the start of the backup leaves its header and slots unreadable; the single scripted
    // Yes answers the question the window then asks.
    ContainerBuilder::fill(backup_, 0, 0x101000, 0);
    dialogs_->answers = {true};
    window_->openBackupPath(QString::fromStdString(backup_));
    const QString done = "Scan Process | File Scan Completed. Check For Available Object on Volume Tree.";
    // The scan's end is known from its information box, which the scripted dialogs record as
    // "title | text", and from the worker having ended.
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(dialogs_->asked.begin(), dialogs_->asked.end(), [&](const QString& q) { return q.startsWith(done); })
            && !window_->hasRunningWorker();
    })) << logText().toStdString();

    // Each lost file is saved whole; one of three blocks holds disk0.img.
    const auto* model = window_->folders()->model();
    ASSERT_GT(model->rowCount(), 0);
    const std::vector<uint8_t>& data = data_.at("disk0.img");
    bool saved = false;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString name = model->item(row)->text();
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(name.startsWith("LostFile_"));
        const std::string out = dir_.file(name.toStdString() + ".out");
        window_->tasks()->log()->clear();
        saveFromMenu(name, out);
        ASSERT_TRUE(waitForSave()) << logText().toStdString();
        const std::vector<uint8_t> written = ReadWholeFile(out);
        // A lost file is saved as whole blocks, so disk0.img appears as a 3 MiB file whose first
        // 2097252 bytes are its data; one such row among all of them is enough.
        saved = saved || (written.size() == 3 * kMiB && std::equal(data.begin(), data.end(), written.begin()));
    }
    EXPECT_TRUE(saved) << "no lost file holds disk0.img";
}

// An older container (format 9, its metadata in page chains): its folder
// opens in the tree and "Save Stored File…" saves both files whole.
TEST_F(StoredFileWorkers, SaveStoredFileSavesTheFilesOfAnOlderFormat)
{
    // The gzip sample is unpacked into the test's temporary folder; an empty path again means it
    // is absent.
    const std::string path = orvane::testing::UnpackedTestdataFile("test9.vbk.gz", dir_);
    if (path.empty())
        GTEST_SKIP() << "sample container not present";
    window_->openBackupPath(QString::fromStdString(path));
    ASSERT_TRUE(waitFor([&] { return logHas("Displayed 1 entries.") && !window_->hasRunningWorker(); }))
        << logText().toStdString();
    QStandardItem* folder = window_->folders()->model()->item(0);
    ASSERT_NE(folder, nullptr);
    window_->folders()->OpenFolder(folder->index());
    ASSERT_TRUE(waitFor([&] { return folder->rowCount() == 2 && !window_->hasRunningWorker(); })) << logText().toStdString();

    const std::pair<const char*, const char*> files[] = {
        {"DEV__dev_nvme1n1", "337350cac29d2ed34c23ce9fc675950badf85fd2b694791abe6999d36f0dc1b3"},
        {"summary.xml", "d2b8f4d08e57a44b817b57d9c03e670c292e5a21e91fb5895b51e923781175e8"},
    };
    for (const auto& [name, sha] : files) {
        SCOPED_TRACE(name);
        QStandardItem* item = nullptr;
        orvane::DirItemRecord record;
        // The search stops at the first match, so record still holds that item's entry, whose size
        // the saved file must then have.
        for (int row = 0; row < folder->rowCount() && !item; ++row)
            if (orvane::app::DirItemOf(folder->child(row), record) && record.name() == name)
                item = folder->child(row);
        ASSERT_NE(item, nullptr);
        std::unique_ptr<QMenu> menu(window_->folders()->makeContextMenu(item->index()));
        ASSERT_NE(menu, nullptr);
        const std::string out = dir_.file(std::string(name) + ".out");
        dialogs_->files = {QString::fromStdString(out)};
        window_->tasks()->log()->clear();
        menu->actions().first()->trigger();
        ASSERT_TRUE(waitForSave()) << logText().toStdString();
        const std::vector<uint8_t> written = ReadWholeFile(out);
        // The saved file is exactly the size the directory entry records.
        EXPECT_EQ(written.size(), record.size());
        EXPECT_EQ(orvane::testing::Sha256Hex(written), sha);
    }
}

TEST_F(StoredFileWorkers, ProgressBarFollowsTheSaveAndStopEndsIt)
{
    openSample();
    // The gate holds the save at its "Selected Path :" line, before a block is written.
    WorkerGate gate(QStringLiteral("Selected Path :"));
    // The hook is called for each worker the window starts; only a save's log is connected,
    // directly, so the gate blocks the worker's own thread.
    window_->setWorkerStartHook([&](QThread* worker) {
        if (auto* save = qobject_cast<SaveBlocksThread*>(worker))
            QObject::connect(save, &SaveBlocksThread::UpdateLog, save, [&](QString text) { gate.onLine(text); },
                             Qt::DirectConnection);
    });
    const std::string out = dir_.file("stopped.out");
    saveFromMenu(QStringLiteral("disk0.img"), out);
    ASSERT_TRUE(waitFor([&] { return gate.reached(); }));

    // Held before the first block: the dump's own progress drives the bar.
    EXPECT_TRUE(window_->folders()->isSavingStoredFile());
    const std::shared_ptr<orvane::Task> task = window_->tasks()->holdingTask();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->CurrentStage(), orvane::Task::Stage::Running);
    // Setting the task's progress by hand and refreshing shows the bar reads the held task's
    // progress.
    task->SetProgress(33);
    window_->tasks()->refresh();
    EXPECT_EQ(window_->tasks()->progressBar()->value(), 33);

    // A second save is refused while this one runs.
    dialogs_->asked.clear();
    std::unique_ptr<QMenu> menu(window_->folders()->makeContextMenu(rootIndex("notes.txt")));
    menu->actions().first()->trigger();
    // The refused second save shows only the busy box; no file dialog is asked.
    EXPECT_EQ(dialogs_->asked, std::vector<QString>{"Running Process | Stop Running Task Before Opening Files."});

    // The stop asks for confirmation, and this scripted Yes answers it.
    dialogs_->answers = {true};
    window_->StopProcess();
    EXPECT_EQ(dialogs_->asked.back().toStdString(),
              "Running Process | Stopping a compiling task could lead to incomplete/corrupted results. Stop process ?");
    // The stop is only requested here: the worker is still held by the gate until release.
    EXPECT_TRUE(task->StopRequested());
    gate.release();
    ASSERT_TRUE(waitForSave());
    // What a stopped save wrote never stands under the name chosen for the whole file.
    const QString partial = QString::fromStdString(out) + ".partial";
    // 2097252 is disk0.img's size; stopped before its first block, the save writes nothing under
    // the chosen name and keeps the ".partial" file.
    EXPECT_TRUE(logText().endsWith("Selected Path :" + QString::fromStdString(out)
                                   + "\nBytes To Write :2097252, of which this backup holds 2097252."
                                   + "\nThe save did not end: what was written is kept as " + partial + "."
                                   + "\nSaved Bytes :0"))
        << logText().toStdString();
    EXPECT_FALSE(window_->tasks()->taskRuns());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out)));
    // The partial file exists but is empty, since the worker was held before any block.
    EXPECT_EQ(ReadWholeFile(partial.toStdString()).size(), 0u) << "stopped before the first block";

    // Once it has ended the status line and the bar say where it stopped, not 100 % and "Completed.".
    window_->tasks()->refresh();
    EXPECT_EQ(window_->tasks()->statusLabel()->text(), "Stopped: 0 of 2097252 bytes written, kept as " + partial + ".");
    // The bar stays at 33, the last progress set, instead of jumping to 100.
    EXPECT_EQ(window_->tasks()->progressBar()->value(), 33);
}

TEST_F(StoredFileWorkers, SaveStoredFileIsRefusedUnderATaskAndOverTheBackup)
{
    openSample();
    const QString busy = QStringLiteral("Running Process | Stop Running Task Before Opening Files.");
    using Stage = orvane::Task::Stage;
    struct Case {
        const char* name;
        Stage stage;
        bool ended;
        bool refused;
    };
    // A task that was stopped and has ended, or one that only reports, does not block.
    const Case cases[] = {
        {"a run", Stage::Running, false, true},       {"a compile", Stage::Compiling, false, true},
        {"a check", Stage::FileCheck, false, true},   {"an upload", Stage::Uploading, false, true},
        {"a stopped run that ended", Stage::Running, true, false},
        {"a folder read", Stage::Reporting, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pane follows each new task in turn; Finish at the end of the round keeps it from
        // blocking the next case.
        const auto task = std::make_shared<orvane::Task>(c.stage);
        if (c.ended) {
            // A run that was asked to stop and has finished no longer counts as running.
            task->RequestStop();
            task->Finish();
        }
        window_->tasks()->follow(task);
        dialogs_->asked.clear();
        // An empty path cancels the dialog, so a case that is not refused ends right after "Select
        // Output File" with no save started.
        dialogs_->files = {QString()};   // the file dialog, when it comes, is cancelled
        window_->folders()->SaveStoredFile(rootIndex("disk0.img"));
        const std::vector<QString> expected{c.refused ? busy : QStringLiteral("Select Output File")};
        EXPECT_EQ(dialogs_->asked, expected);
        task->Finish();
    }

    const std::vector<uint8_t> before = ReadWholeFile(backup_);
    // Choosing the backup itself as the output is refused before a worker starts, and the backup's
    // bytes are compared before and after.
    dialogs_->files = {QString::fromStdString(backup_)};
    window_->folders()->SaveStoredFile(rootIndex("disk0.img"));
    EXPECT_TRUE(logText().endsWith("Dump refused: " + QString::fromStdString(backup_) + " is the backup file itself."));
    EXPECT_FALSE(window_->hasRunningWorker());
    EXPECT_TRUE(ReadWholeFile(backup_) == before) << "the backup is never written";
}

TEST_F(StoredFileWorkers, AllocationWorkerHandsTheListToTheReaderOrShowsTheFileError)
{
    ContainerBuilder builder(options());
    // -13: the table PageRef addresses a page that is not an index page.
    const orvane::PageRef notIndex = builder.allocatePage();
    builder.setPage(notIndex, std::vector<uint8_t>(4096, 0x11));
    // -12: an index page whose only reference leads to neither a descriptor
    // page nor an index page, so no table yields a record.
    const orvane::PageRef leaf = builder.allocatePage();
    builder.setPage(leaf, std::vector<uint8_t>(4096, 0x22));
    const orvane::PageRef index = builder.allocatePage();
    // An index page whose only reference is a page filled with another repeated byte, neither
    // index nor descriptor.
    builder.setPage(index, orvane::testing::IndexPage({leaf}));
    window_->openBackupPath(QString::fromStdString(writeSample(builder)));
    ASSERT_TRUE(waitFor([&] { return logHas("Displayed 4 entries.") && !window_->hasRunningWorker(); }));

    const QString advice = QStringLiteral("\nPlease Evaluate a forensic analysis of Blockstore Dump");
    struct Case {
        const char* name;
        orvane::PageRef table;
        bool fileTable;        // UpdateFileTable expected
        const char* status;    // the worker's task's status text afterwards
        QString box;           // "" for no box
        uint64_t blocks;       // records the reader receives
    };
    const Case cases[] = {
        {"good", built_.files.at("disk0.img").tableRef, true, "Completed.", QString(), 3},
        {"not an index page", notIndex, false, "Inconsistent Root Record",
         "File Error | File Cannot Be Recovered RESULT_INCONSISTENT_ROOT_RECORD" + advice, 0},
        {"no usable table", index, false, "Inconsistent File",
         "File Error | File Cannot Be Recovered RESULT_INCONSISTENT_FILE" + advice, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_->asked.clear();
        dialogs_->icons.clear();
        // A directory entry for a 2 MiB + 100 byte file of type 5 whose table reference varies by
        // case; the record is parsed from the start of the page.
        const std::vector<uint8_t> page = orvane::testing::DirectoryPage({{5, "file.img", 2 * kMiB + 100, c.table}});
        const auto record = orvane::DirItemRecord::fromBytes(orvane::ByteSpan(page.data(), 192));

        orvane::StoredFileReader reader;
        // The worker runs on its own, outside the window; its signals are connected by hand below.
        OpenFileAllocationThread worker(&window_->storage(), &reader, record);
        int fileTables = 0;
        QObject::connect(&worker, &OpenFileAllocationThread::UpdateFileTable, [&] { ++fileTables; });
        QObject::connect(&worker, &OpenFileAllocationThread::FileAllocationError, window_->explorers(),
                         &ExplorerTabsController::ShowFileAllocationError);
        worker.start();
        ASSERT_TRUE(worker.wait(15000));
        // The worker ran on another thread, so its signals to main-thread receivers are queued;
        // processing events delivers them before the checks.
        QApplication::processEvents();

        EXPECT_EQ(fileTables, c.fileTable ? 1 : 0);
        EXPECT_EQ(worker.task()->Status(), c.status);
        EXPECT_TRUE(worker.task()->Finished());
        if (c.box.isEmpty()) {
            EXPECT_TRUE(dialogs_->asked.empty());
        } else {
            ASSERT_EQ(dialogs_->asked.size(), 1u);
            EXPECT_EQ(dialogs_->asked[0].toStdString(), c.box.toStdString());
            EXPECT_EQ(dialogs_->icons[0], QMessageBox::Warning);
        }
        // The good case yields three records, the three blocks of a 2097252-byte file.
        ASSERT_EQ(reader.blockCount(), c.blocks);
        if (c.blocks > 0) {
            std::vector<uint8_t> bytes(4096);
            // Reads 4096 bytes at 1 MiB, the start of the second block, and compares them with
            // disk0.img's bytes there.
            ASSERT_EQ(reader.read(kMiB, 4096, bytes.data()).Text(), "ok");
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), data_.at("disk0.img").begin() + kMiB));
        }
    }
}

TEST_F(StoredFileWorkers, BlockstoreDumpCommands)
{
    openSample();
    const QString question = QStringLiteral(
        "Block Store Sparse Dump Function | BlockStore Sparse Dump will generate a raw unordered binary file. "
        "This Feature assumes result should be post processed by forensic tools. Continue ?");
    struct Case {
        const char* name;
        // Each case names the controller command to run, called through this pointer to member.
        void (BlockstoreDumpController::*command)();
        std::deque<bool> answers;
        std::vector<QString> asked;
        bool written;
    };
    const Case cases[] = {
        {"default, answered No", &BlockstoreDumpController::DumpBlockStore, {false}, {question}, false},
        {"default, answered Yes", &BlockstoreDumpController::DumpBlockStore, {true}, {question, "Select Output File"}, true},
        // Mode 1 dumps the rebuilt blockstore, which an intact backup does not have.
        {"rebuilt", &BlockstoreDumpController::DumpBlockStoreFull, {}, {"Select Output File"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_->tasks()->log()->clear();
        dialogs_->asked.clear();
        dialogs_->answers = c.answers;
        const std::string out = dir_.file(std::string(c.name) + ".raw");
        dialogs_->files = {QString::fromStdString(out)};
        (window_->dumps()->*c.command)();
        EXPECT_EQ(dialogs_->asked, c.asked);
        // The worker is awaited, then its queued log lines are processed before the log is read.
        ASSERT_TRUE(waitFor([&] { return !window_->hasRunningWorker(); }));
        QApplication::processEvents();
        if (!c.written) {
            EXPECT_FALSE(std::ifstream(out).good());
            continue;
        }
        EXPECT_EQ(logText(), "Loading BlockStore ...\nBlockStore Dump completed.");
        window_->tasks()->refresh();
        EXPECT_EQ(window_->tasks()->progressBar()->value(), 100) << "a finished dump does not stay at 90 %";
        EXPECT_EQ(window_->tasks()->statusLabel()->text(), QStringLiteral("Completed."));
        const std::vector<uint8_t> dump = ReadWholeFile(out);
        // Each blockstore block takes one whole MiB of the dump, so its size is blockstoreCount ×
        // 1048576.
        ASSERT_EQ(dump.size(), built_.blockstoreCount * kMiB);
        // Block i of the blockstore fills the i-th MiB.
        for (const auto& [name, data] : data_) {
            const auto& indices = built_.files.at(name).blockstoreIndices;
            for (size_t block = 0; block < indices.size(); ++block) {
                // The last block of a file is partial: disk0.img's third block compares 2097252 −
                // 2 × 1048576 = 100 bytes.
                const size_t length = std::min<size_t>(kMiB, data.size() - block * kMiB);
                EXPECT_TRUE(std::equal(data.begin() + long(block * kMiB), data.begin() + long(block * kMiB + length),
                                       dump.begin() + long(indices[block] * kMiB)))
                    << name << " block " << block;
            }
        }
    }

    const std::vector<uint8_t> before = ReadWholeFile(backup_);
    dialogs_->files = {QString::fromStdString(backup_)};
    // The rebuilt dump refuses the backup as its output in the same way.
    window_->dumps()->DumpBlockStoreFull();
    EXPECT_TRUE(logText().endsWith("Dump refused: " + QString::fromStdString(backup_) + " is the backup file itself."));
    EXPECT_FALSE(window_->hasRunningWorker());
    EXPECT_TRUE(ReadWholeFile(backup_) == before);
}

// Closing the window during a dump stops it: the program does not live on
// without a window until the dump ends.
TEST_F(StoredFileWorkers, ClosingTheWindowStopsADump)
{
    openSample();
    // The gate holds the dump at its first log line.
    WorkerGate gate(QStringLiteral("Loading BlockStore ..."));
    std::mutex linesMutex;
    std::vector<QString> lines;
    window_->setWorkerStartHook([&](QThread* worker) {
        if (auto* dump = qobject_cast<DumpBlockStoreThread*>(worker))
            QObject::connect(dump, &DumpBlockStoreThread::UpdateData, dump,
                             [&](QString text) {
                                 {
                                     std::lock_guard<std::mutex> lock(linesMutex);
                                     lines.push_back(text);
                                 }
                                 gate.onLine(text);
                             },
                             Qt::DirectConnection);
    });
    dialogs_->answers = {true};
    dialogs_->files = {QString::fromStdString(dir_.file("closed.raw"))};
    window_->dumps()->DumpBlockStore();
    ASSERT_TRUE(waitFor([&] { return gate.reached(); }));
    ASSERT_NE(window_->tasks()->holdingTask(), nullptr) << "a dump is a task the stop command reaches";

    // Released after 200 ms while the main thread is inside window_.reset(); without it,
    // destruction would wait out the gate's 15 s timeout.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gate.release();
    });
    QElapsedTimer timer;
    timer.start();
    window_.reset();
    releaser.join();
    // Ending well under 10 s shows closing stopped the dump instead of waiting for it to finish.
    EXPECT_LT(timer.elapsed(), 10000);
    // lines was written on the worker's thread, so it is read under the same mutex.
    std::lock_guard<std::mutex> lock(linesMutex);
    ASSERT_GE(lines.size(), 2u);
    // The second-to-last line reports the stop with 0 bytes written, since the gate held the dump
    // before any block.
    EXPECT_TRUE(lines[lines.size() - 2].startsWith("BlockStore Dump stopped after 0 of ")) << lines[lines.size() - 2].toStdString();
    // What it wrote is kept under a name that says it is partial.
    EXPECT_EQ(lines.back().toStdString(), "The save did not end: what was written is kept as " + dir_.file("closed.raw") + ".partial.");
    // As with a stopped save, nothing stands under the chosen name; only the ".partial" file
    // remains.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir_.file("closed.raw"))));
}
