// The main window as a user meets it: real widgets offscreen, built containers,
// dialogs answered by the test.

#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QTest>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>

#include "BufferDisplay.h"
#include "BufferDisplayWidget.h"
#include "FolderTreeController.h"
#include "MainWindow.h"
#include "ExplorerTabsController.h"
#include "StoreTablesController.h"
#include "StorageAllocationModel.h"
#include "TaskPane.h"
#include "TreeItems.h"
#include "SummaryPanel.h"
#include "TestContainers.h"
#include "ScanController.h"
#include "ScriptedDialogs.h"

using orvane::testing::ContainerBuilder;
using orvane::testing::PatternData;
using orvane::testing::TempDir;

namespace {


// Drives the main window through its public entry points as a user would: real widgets offscreen,
// containers written by ContainerBuilder into a per-test TempDir, and dialogs answered from the
// queues of the ScriptedDialogs object that SetUp gets from ScriptWindow. Most tests write or
// damage a container, open it through OpenBackupFile or openBackupPath, and wait with waitFor
// until an expected log line appears and no worker runs. They then read the summary labels and
// badges, the slot and blockstore tables, the folder tree, the log, and the list of questions the
// window asked. Tasks built in a test and passed to follow make the window see work in a chosen
// stage, and the test finishes them itself. TearDown waits for workers to end before the window is
// destroyed.
class MainWindowTest : public ::testing::Test {
protected:
    // Each test gets a fresh window. The dialogs object returned for it is where tests queue
    // answers and file names and read back what was asked.
    void SetUp() override
    {
        window_ = std::make_unique<MainWindow>();
        dialogs_ = ScriptWindow(*window_, dir_.path());
    }

    // The window is destroyed only after hasRunningWorker turns false. The result of waitFor is
    // not checked here, so a worker still running after the wait does not fail the test.
    void TearDown() override
    {
        waitFor([&] { return !window_->hasRunningWorker(); });
        window_.reset();
    }

    // Builds a container with a Config folder holding two files and a disk image of 2 MiB + 100
    // bytes. With 1 MiB blocks the image spans three blocks. Its root lists two entries, Config
    // and disk0.img, hence the log line "Displayed 2 entries." that most tests wait for. The image
    // bytes stay in disk_ and the builder's record stays in built_, so previews and dumps can be
    // compared against them.
    std::string writeSample()
    {
        ContainerBuilder builder;
        builder.addFolder("Config");
        builder.addFile("Config/settings.xml", 3, PatternData(5000, 1));
        builder.addFile("Config/notes.txt", 2, PatternData(300, 3));
        std::vector<uint8_t> disk = PatternData(2 * 1048576 + 100, 2);
        // The decompressed preview test expects the signature label at offset 0 because of these
        // four bytes.
        disk[3] = 'N', disk[4] = 'T', disk[5] = 'F', disk[6] = 'S';   // an NTFS boot sector at the start
        // Copied before the builder takes the vector, so tests can check decoded blocks, such as
        // bytes 1048576 onward for the second block.
        disk_ = disk;
        builder.addFile("disk0.img", 5, disk);
        const std::string path = dir_.file("sample.vbk");
        built_ = builder.write(path);
        return path;
    }

    // The log pane's whole text. Tests compare it exactly or search it for lines.
    QString logText() const { return window_->tasks()->log()->toPlainText(); }
    bool logHas(const QString& text) const { return logText().contains(text); }
    // Text of the summary value label with this caption. The caption must match the panel's own,
    // trailing colon included.
    QString summary(const char* caption) const { return window_->summary()->value(QString::fromLatin1(caption))->text(); }
    // The label's style sheet, which tests compare with the SummaryPanel colour constants to check
    // the badge colour.
    QString badge(const char* caption) const { return window_->summary()->value(QString::fromLatin1(caption))->styleSheet(); }

    // Opens without the file dialog and waits until lastLine is in the log and no worker runs. On
    // timeout the assertion prints the whole log. Because the ASSERT sits in a void helper, a
    // failure returns from this helper only.
    void openAndWait(const std::string& path, const QString& lastLine)
    {
        window_->openBackupPath(QString::fromStdString(path));
        ASSERT_TRUE(waitFor([&] { return logHas(lastLine) && !window_->hasRunningWorker(); })) << logText().toStdString();
    }

    // QStandardItemModel::findItems matches exactly in column 0 and searches top-level rows only,
    // so only root entries are found. Returns null when nothing matches and the first match on
    // duplicates.
    QStandardItem* rootItem(const QString& name) const
    {
        const auto found = window_->folders()->model()->findItems(name);
        return found.isEmpty() ? nullptr : found.first();
    }

    // Declared first, so it is destroyed last, after the window has let go of files inside it.
    TempDir dir_;
    std::unique_ptr<MainWindow> window_;
    // Set in SetUp and not deleted by the fixture.
    ScriptedDialogs* dialogs_ = nullptr;
    // What the builder wrote: size, blockstore count, block offsets, banks and per-file blockstore
    // indices. Tests use it to predict what the window shows.
    orvane::testing::BuiltContainer built_;
    std::vector<uint8_t> disk_;
};

} // namespace

// Takes the path from the scripted file dialog, the route a user takes through the menu.
TEST_F(MainWindowTest, OpensAGoodContainer)
{
    const std::string path = writeSample();
    dialogs_->files = {QString::fromStdString(path)};
    window_->OpenBackupFile();
    // Current File is set before the worker starts, so it is checked with no wait.
    EXPECT_EQ(summary("Current File:").toStdString(), path) << "shown at once";
    ASSERT_TRUE(waitFor([&] { return logHas("Displayed 2 entries.") && !window_->hasRunningWorker(); }));
    // The table arrives from its loader through the event queue.
    ASSERT_TRUE(waitFor([&] { return window_->storeTables()->blockstoreTable()->model()->rowCount() == int(built_.blockstoreCount); }));

    // The whole log must match line for line. With one bank the slot count reads 1, and the
    // blockstore count comes from the builder.
    const QString expectedLog = QStringLiteral("Opening File %1\nFile Size: %2\nOpening Volume ...\nStored Slots :1\n"
                                               "BlockStore Items :%3\nVolume analysis completed.\nOpening Root Node ...\n"
                                               "Displayed 2 entries.")
                                    .arg(QString::fromStdString(path)).arg(built_.size).arg(built_.blockstoreCount);
    EXPECT_EQ(logText(), expectedLog);

    EXPECT_EQ(summary("File Type:"), "Veeam Backup File");
    EXPECT_EQ(badge("File Type:"), SummaryPanel::kGreen1);
    EXPECT_EQ(summary("Metadata Status:"), "100 %");
    EXPECT_EQ(badge("Metadata Status:"), SummaryPanel::kGreen2);
    EXPECT_EQ(summary("File Status:"), "DataSet in Good Status");
    EXPECT_EQ(summary("Blockstore Status:"), "Available");
    EXPECT_EQ(summary("Metadata Banks:"), "1");
    EXPECT_EQ(summary("File Size:"), QString::number(built_.size));
    EXPECT_EQ(summary("Block Size:"), "1048576");
    EXPECT_EQ(summary("Volume Blockstore Count:"), QString::number(built_.blockstoreCount));
    // Each record counts as one 1 MiB block, written as 1024 KB; five records would read "5120
    // KB".
    EXPECT_EQ(summary("Blockstore Blocks:"), QString::number(built_.blockstoreCount * 1024) + " KB");

    EXPECT_EQ(window_->storeTables()->slotsTable()->model()->rowCount(), 1);
    // Column 6 is "Primary Status", as the header test below lists.
    EXPECT_EQ(window_->storeTables()->slotsTable()->model()->data(window_->storeTables()->slotsTable()->model()->index(0, 6)).toString(), "OK");
    EXPECT_EQ(window_->storeTables()->blockstoreTable()->model()->rowCount(), int(built_.blockstoreCount));
    ASSERT_EQ(window_->folders()->model()->rowCount(), 2);
    EXPECT_EQ(window_->folders()->model()->item(0)->text(), "Config");
    EXPECT_EQ(window_->folders()->model()->item(1)->text(), "disk0.img");
    // The buttons are read after refresh, so they reflect the task pane's current state.
    window_->tasks()->refresh();
    EXPECT_FALSE(window_->stopButton()->isEnabled()) << "nothing runs that Stop could end";
    EXPECT_TRUE(window_->scanButton()->isEnabled());
    // The file dialog is the only entry recorded, so opening a good container asked no question.
    EXPECT_TRUE(dialogs_->asked.size() == 1) << "only the file dialog";
}

TEST_F(MainWindowTest, UnusableSlotsOfferTheFileAnalysis)
{
    const std::string path = writeSample();
    // Zeroes two 4096-byte ranges. The open is expected to end in the slot error and ask the
    // question checked below.
    ContainerBuilder::fill(path, 0x1000, 4096, 0);
    ContainerBuilder::fill(path, 0x81000, 4096, 0);
    // No to the file analysis, so no scan starts and the tree stays empty.
    dialogs_->answers = {false};
    openAndWait(path, "Volume Error Bad Snapshot Data");
    // The question may come after the log line, so it gets its own wait.
    ASSERT_TRUE(waitFor([&] { return !dialogs_->asked.empty(); }));
    // The question says what was found and what the scan will do.
    const QString question = dialogs_->asked.back();
    EXPECT_TRUE(question.startsWith("Critical Metadata Error | The container header is there, but both copies of its "
                                    "metadata slots are damaged"))
        << question.toStdString();
    // The question names the file's exact byte count, taken from what the builder wrote.
    EXPECT_TRUE(question.contains(QString("reads the whole file (%1 bytes)").arg(built_.size))) << question.toStdString();
    EXPECT_TRUE(question.contains("the file itself is not changed")) << question.toStdString();
    EXPECT_TRUE(logHas("Opening Volume ...\nVolume Error Bad Snapshot Data\nThe container header is there, but its metadata slots are damaged."))
        << logText().toStdString();
    EXPECT_EQ(window_->folders()->model()->rowCount(), 0);
    EXPECT_FALSE(window_->stopButton()->isEnabled());
    EXPECT_TRUE(window_->scanButton()->isEnabled());
    EXPECT_EQ(summary("File Type:"), "Damaged Veeam Backup File");
    EXPECT_EQ(badge("File Type:"), SummaryPanel::kRed1);
    // Declining the scan leaves it as the suggested next step.
    EXPECT_TRUE(summary("Next Step:").contains("Scan Veeam File")) << summary("Next Step:").toStdString();
}

// Yes to "Proceed to File Analysis ?" scans the damaged backup and rebuilds it:
// its files come back in the tree, and the summary says what is known.
TEST_F(MainWindowTest, FileAnalysisRebuildsAContainerWhoseSlotsAreWiped)
{
    const std::string path = writeSample();
    // Zeroes the first 0x101000 bytes. That covers both ranges the previous test wiped, which end
    // at 0x82000, and the start of the file as well.
    ContainerBuilder::fill(path, 0, 0x101000, 0);
    // Yes to "Proceed to File Analysis ?" starts the scan.
    dialogs_->answers = {true};
    openAndWait(path, "Volume Error Bad Snapshot Data");
    const QString done = "Scan Process | File Scan Completed. Check For Available Object on Volume Tree.";
    // Other questions come before the completion box, so the whole list is searched rather than
    // only its last entry.
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(dialogs_->asked.begin(), dialogs_->asked.end(), [&](const QString& q) { return q.startsWith(done); })
            && !window_->hasRunningWorker();
    })) << logText().toStdString();
    EXPECT_TRUE(logHas("Scanning Volume for Lost Data ...\n")) << logText().toStdString();
    EXPECT_GT(window_->folders()->model()->rowCount(), 0);
    // One verdict: the rebuild's, with its own next step; what is not known is empty.
    for (const char* unknown : {"Cluster Align:", "Volume Format:", "Snapshot Format:"})
        EXPECT_EQ(summary(unknown), "") << unknown;
    EXPECT_EQ(summary("File Type:"), "Rebuilt Veeam Backup File");
    EXPECT_TRUE(summary("File Status:").startsWith("Rebuilt from a scan: ")) << summary("File Status:").toStdString();
    EXPECT_FALSE(summary("Warnings:").contains("not a Veeam backup")) << summary("Warnings:").toStdString();
    // After a rebuild the next step no longer suggests the scan that just ran.
    EXPECT_FALSE(summary("Next Step:").contains("Scan Veeam File")) << summary("Next Step:").toStdString();
    EXPECT_FALSE(summary("Next Step:").isEmpty());
    window_->tasks()->refresh();
    EXPECT_TRUE(window_->tasks()->statusLabel()->text().startsWith("Scan completed: rebuilt "))
        << window_->tasks()->statusLabel()->text().toStdString();
    // A finished scan leaves the progress bar at 100.
    EXPECT_EQ(window_->tasks()->progressBar()->value(), 100);
    EXPECT_TRUE(window_->scanButton()->isEnabled());
}

// The verdict the user reads while the completion box is open is already the rebuild's.
TEST_F(MainWindowTest, TheRebuildVerdictStandsBeforeTheScanBoxOpens)
{
    const std::string path = writeSample();
    ContainerBuilder::fill(path, 0, 0x101000, 0);
    dialogs_->answers = {true};
    QString statusWhenBoxOpened;
    // Runs when the box opens, so it records the File Status at that moment rather than after the
    // box is answered.
    dialogs_->onInform = [&](const QString& text) {
        if (text.startsWith("Scan Process | File Scan Completed."))
            statusWhenBoxOpened = summary("File Status:");
    };
    openAndWait(path, "Volume Error Bad Snapshot Data");
    // An empty capture means the completion box has not opened yet.
    ASSERT_TRUE(waitFor([&] { return !statusWhenBoxOpened.isEmpty() && !window_->hasRunningWorker(); }))
        << logText().toStdString();
    EXPECT_TRUE(statusWhenBoxOpened.startsWith("Rebuilt from a scan: ")) << statusWhenBoxOpened.toStdString();
}

TEST_F(MainWindowTest, FileAnalysisOfAFileThatIsNoContainerSaysSo)
{
    // A 3 MiB pattern file has no container header, so the open fails and the first question names
    // the file as no Veeam backup.
    const std::string path = dir_.file("noise.bin");
    orvane::testing::WriteWholeFile(path, PatternData(3 * 1048576, 9));
    // Yes still runs the scan, which ends in the inconsistent-file verdict checked below.
    dialogs_->answers = {true};
    openAndWait(path, "Volume Error Bad Snapshot Data");
    EXPECT_TRUE(dialogs_->asked.front().startsWith("Not a Veeam Backup File | This file has no Veeam container header"))
        << dialogs_->asked.front().toStdString();
    const QString verdict = "Scan Process | File is inconsistent or is not a Veeam Backup File.";
    const auto saidSo = [&] {
        return std::any_of(dialogs_->asked.begin(), dialogs_->asked.end(), [&](const QString& q) { return q.startsWith(verdict); });
    };
    ASSERT_TRUE(waitFor([&] { return saidSo() && !window_->hasRunningWorker(); })) << logText().toStdString();
    // A scan that finds no container leaves the tree empty.
    EXPECT_EQ(window_->folders()->model()->rowCount(), 0);
    // The scan ends with a status line of its own, never the last stage it went through.
    window_->tasks()->refresh();
    EXPECT_TRUE(window_->tasks()->statusLabel()->text().startsWith("Scan completed: "))
        << window_->tasks()->statusLabel()->text().toStdString();
}

// A file that cannot be opened, or is empty, holds nothing to scan: the
// summary says why in red and no analysis is offered.
TEST_F(MainWindowTest, MissingAndEmptyFilesShowARedVerdictAndOfferNoScan)
{
    const std::string empty = dir_.file("empty.vbk");
    // Written with no bytes. The other case's path is never created.
    orvane::testing::WriteWholeFile(empty, {});
    const struct {
        std::string path;
        const char* type;
        const char* why;
    } cases[] = {
        {dir_.file("missing.vbk"), "Cannot Be Opened", "The file cannot be opened: No such file or directory."},
        {empty, "Empty File", "The file is empty."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Cleared per case so a question left from the first case cannot hide one asked in the
        // second.
        dialogs_->asked.clear();
        // "Volume Error" is a prefix of the failure lines, so it matches however the line goes on.
        openAndWait(c.path, "Volume Error");
        ASSERT_TRUE(waitFor([&] { return summary("File Type:") == c.type; })) << summary("File Type:").toStdString();
        EXPECT_EQ(badge("File Type:"), SummaryPanel::kRed1);
        EXPECT_EQ(summary("Warnings:"), c.why);
        EXPECT_FALSE(summary("Next Step:").isEmpty());
        // Flushes queued events so a question posted late would be recorded before the list is
        // checked.
        QApplication::processEvents();
        EXPECT_TRUE(dialogs_->asked.empty()) << dialogs_->asked.front().toStdString();
    }
}

// Opening a file that is no backup after a good one leaves nothing of the good one.
TEST_F(MainWindowTest, EveryOpeningStartsFromAClearedWindow)
{
    openAndWait(writeSample(), "Displayed 2 entries.");
    // Waits for the first table so a late load cannot fill the table again after the second open.
    ASSERT_TRUE(waitFor([&] { return window_->storeTables()->blockstoreTable()->model()->rowCount() > 0; }));
    const std::string noise = dir_.file("noise.bin");
    orvane::testing::WriteWholeFile(noise, PatternData(100000, 5));
    dialogs_->answers = {false};
    // The log is cleared so the wait below can only match the second open's error line.
    window_->tasks()->log()->clear();
    openAndWait(noise, "Volume Error Bad Snapshot Data");
    ASSERT_TRUE(waitFor([&] { return !dialogs_->asked.empty(); }));
    // Only the new file's size stays, while every field tied to the good backup is blank.
    EXPECT_EQ(summary("File Size:"), "100000");
    EXPECT_EQ(summary("File Type:"), "Not a Veeam Backup File");
    EXPECT_EQ(summary("File Status:"), "Cannot Be Read");
    EXPECT_EQ(summary("Volume Blockstore Count:"), "");
    EXPECT_EQ(summary("Blockstore Blocks:"), "");
    EXPECT_EQ(window_->folders()->model()->rowCount(), 0);
    EXPECT_EQ(window_->storeTables()->slotsTable()->model()->rowCount(), 0);
    EXPECT_EQ(window_->storeTables()->blockstoreTable()->model()->rowCount(), 0);

    // Closing clears even the fields the failed open had set, and leaves the storage closed.
    window_->CloseOpenedFiles();
    EXPECT_EQ(summary("Current File:"), "");
    EXPECT_EQ(summary("File Type:"), "");
    EXPECT_FALSE(window_->storage().IsOpen());
}

// A copy cut short: the blocks past its end count against the status, the
// summary says so, and a save that meets them names them.
TEST_F(MainWindowTest, ACopyCutShortIsNotInGoodStatus)
{
    const std::string path = writeSample();
    // Removes the last 2 MiB, so block records pointing past the new end can no longer be read
    // whole.
    const uint64_t cut = built_.size - 2 * 1048576;
    ASSERT_EQ(::truncate(path.c_str(), off_t(cut)), 0);
    openAndWait(path, "Displayed 2 entries.");
    EXPECT_EQ(summary("File Status:"), "DataSet Corruption");
    EXPECT_EQ(badge("File Status:"), SummaryPanel::kRed2);
    EXPECT_TRUE(summary("Blockstore Status:").contains("past the end of the file")) << summary("Blockstore Status:").toStdString();
    EXPECT_TRUE(summary("Warnings:").contains("the file is cut short")) << summary("Warnings:").toStdString();
    // The log gives the file's actual length after the cut.
    EXPECT_TRUE(logHas("Warning: the file is " + QString::number(cut))) << logText().toStdString();

    // The first entry of disk0.img's context menu saves the file. The output path comes from the
    // queued file name.
    std::unique_ptr<QMenu> menu(window_->folders()->makeContextMenu(rootItem("disk0.img")->index()));
    ASSERT_NE(menu, nullptr);
    const std::string out = dir_.file("cut.out");
    dialogs_->files = {QString::fromStdString(out)};
    menu->actions().first()->trigger();
    ASSERT_TRUE(waitFor([&] { return logHas("Saved Bytes :") && !window_->hasRunningWorker(); })) << logText().toStdString();
    window_->tasks()->refresh();
    const std::string status = window_->tasks()->statusLabel()->text().toStdString();
    // rfind at position 0 returns 0 only when the status starts with the given text.
    EXPECT_EQ(status.rfind("Completed with warnings: blocks ", 0), 0u) << status;
    EXPECT_TRUE(logHas("Warning: blocks ")) << logText().toStdString();
}

// Without a work folder nothing is cached, and an intact backup is still read whole.
TEST_F(MainWindowTest, AnUnwritableWorkFolderIsSaidAndTheBackupStillReads)
{
    // A regular file, so blocker + "/work" cannot be made as a folder.
    const std::string blocker = dir_.file("not-a-folder");
    orvane::testing::WriteWholeFile(blocker, PatternData(10, 1));
    // Set before the open, since the work root matters when the backup is parsed.
    window_->storage().SetWorkRoot(blocker + "/work");
    openAndWait(writeSample(), "Displayed 2 entries.");
    EXPECT_EQ(summary("Metadata Status:"), "100 %");
    EXPECT_EQ(summary("File Status:"), "DataSet in Good Status");
    EXPECT_TRUE(summary("Warnings:").contains("cannot be written")) << summary("Warnings:").toStdString();
    EXPECT_TRUE(logHas("caches are off")) << logText().toStdString();
    // The caches are off, so the table can only come from the container itself.
    EXPECT_TRUE(waitFor([&] { return window_->storeTables()->blockstoreTable()->model()->rowCount() == int(built_.blockstoreCount); }))
        << "the blockstore table is read from the container";
}

TEST_F(MainWindowTest, DamagedBankGivesAPoorVerdict)
{
    orvane::testing::BuilderOptions options;
    // Sixteen pages per bank with twenty files, which the next assertion requires to fill at least
    // two banks.
    options.pagesPerBank = 16;
    ContainerBuilder builder(options);
    for (int i = 0; i < 20; ++i)
        builder.addFile("f" + std::to_string(i), 3, PatternData(100, uint32_t(i)));
    const std::string path = dir_.file("banks.vbk");
    built_ = builder.write(path);
    ASSERT_GE(built_.banks.size(), 2u);
    const size_t last = built_.banks.size() - 1;
    // Both copies of the last bank are broken (true and false), so neither can be read.
    ContainerBuilder::breakBank(path, built_, uint32_t(last), true);
    ContainerBuilder::breakBank(path, built_, uint32_t(last), false);
    openAndWait(path, "Displayed 20 entries.");
    // One bank of n is lost. With 2 banks it reads "50% Poor"; with 3, 66.666… formatted with 'g'
    // and 6 digits reads "66.6667% Poor".
    const double percent = double(built_.banks.size() - 1) / double(built_.banks.size()) * 100.0;
    EXPECT_EQ(summary("Metadata Status:"), QString::number(percent, 'g', 6) + "% Poor");
    EXPECT_EQ(badge("Metadata Status:"), SummaryPanel::kRed1);
    EXPECT_EQ(summary("File Status:"), "DataSet Corruption");
    EXPECT_EQ(badge("File Status:"), SummaryPanel::kRed2);
    EXPECT_EQ(summary("Blockstore Status:"), "Partially available");
    EXPECT_EQ(badge("Blockstore Status:"), SummaryPanel::kOrange1);
    const auto* model = window_->storeTables()->slotsTable()->model();
    // A failed check reads as a word with the engine's code, not as 4294967285.
    EXPECT_EQ(model->data(model->index(int(last), 6)).toString(), "Failed (-11)");
    EXPECT_EQ(model->data(model->index(int(last), 7)).toString(), "Failed (-11)");
    // The signed code stays in UserRole, so sorting or checks need not parse the text.
    EXPECT_EQ(model->data(model->index(int(last), 6), Qt::UserRole).toInt(), -11);
    EXPECT_EQ(model->data(model->index(0, 6)).toString(), "OK");
    // The broken bank's row carries a background colour.
    EXPECT_TRUE(model->data(model->index(int(last), 0), Qt::BackgroundRole).isValid());
}

TEST_F(MainWindowTest, FolderOpensOnceUnderTheItemThatWasOpened)
{
    openAndWait(writeSample(), "Displayed 2 entries.");
    QStandardItem* config = rootItem("Config");
    ASSERT_NE(config, nullptr);
    // Each call asks for Config's listing.
    window_->folders()->OpenFolder(config->index());
    window_->folders()->OpenFolder(config->index());   // a second double click while it is read
    // Two children, not four, means the second call added nothing while the first listing was
    // still pending.
    ASSERT_TRUE(waitFor([&] { return config->rowCount() == 2 && !window_->hasRunningWorker(); }));
    QApplication::processEvents();
    EXPECT_EQ(config->rowCount(), 2);
    // 5000 / 1024 = 4.88, shown with one decimal as 4.9 KB. The tooltip keeps the exact byte
    // count.
    EXPECT_EQ(config->child(0)->text(), "settings.xml (4.9 KB)");
    EXPECT_EQ(config->child(1)->text(), "notes.txt (300 B)");
    EXPECT_EQ(config->child(0)->toolTip(), "settings.xml\n5000 bytes") << "the whole name and the exact size";
    EXPECT_TRUE(logHas("<FILE>  settings.xml Size: 5000 bytes"));
    // The listing adds its two file lines, then a second "Displayed 2 entries." for the folder,
    // right after the root's line.
    EXPECT_TRUE(logText().endsWith("Displayed 2 entries.\n<FILE>  settings.xml Size: 5000 bytes\n"
                                   "<FILE>  notes.txt Size: 300 bytes\nDisplayed 2 entries."));
    // A folder that is already listed is not read again.
    window_->folders()->OpenFolder(config->index());
    QApplication::processEvents();
    EXPECT_EQ(config->rowCount(), 2) << "a folder is read once";
}

TEST_F(MainWindowTest, SmallStoredFileAndBusyTaskAreRefused)
{
    openAndWait(writeSample(), "Displayed 2 entries.");
    QStandardItem* config = rootItem("Config");
    window_->folders()->OpenFolder(config->index());
    ASSERT_TRUE(waitFor([&] { return config->rowCount() == 2 && !window_->hasRunningWorker(); }));
    const QModelIndex settings = config->child(0)->index();

    // settings.xml is a stored file, not a folder. Opening it is refused with the sparse-only box.
    window_->folders()->OpenFolder(settings);
    EXPECT_EQ(dialogs_->asked.back(), "Unsupported File | This Version does support only sparse files.");
    window_->StopProcess();   // nothing runs: nothing is asked and nothing changes
    EXPECT_FALSE(window_->tasks()->taskRuns());
    // A task held in the Running stage makes the pane busy without any real work.
    const auto running = std::make_shared<orvane::Task>(orvane::Task::Stage::Running);
    window_->tasks()->follow(running);
    window_->folders()->OpenFolder(settings);
    EXPECT_EQ(dialogs_->asked.back(), "Running Process | Stop Running Task Before Opening Files.");
    // Finished by the test so that no running task is left when the fixture tears down.
    running->Finish();
}

TEST_F(MainWindowTest, BlockRowsPreviewStoredAndDecompressedBytes)
{
    openAndWait(writeSample(), "Displayed 2 entries.");
    ASSERT_TRUE(waitFor([&] { return window_->storeTables()->blockstoreTable()->model()->rowCount() > 0; }));
    const auto& diskFile = built_.files.at("disk0.img");
    // The first blockstore record of the disk image. Its row in the table equals its index, as the
    // numbering test below shows.
    const int row = int(diskFile.blockstoreIndices.at(0));
    const uint64_t offset = built_.blockOffsets.at(size_t(row));
    const QModelIndex index = window_->storeTables()->blockstoreTable()->model()->index(row, 0);
    const BufferDisplay* display = window_->preview()->display();

    // Selecting a row previews its stored bytes, placed at the record's offset in the file.
    window_->storeTables()->blockstoreTable()->setCurrentIndex(index);
    EXPECT_EQ(display->baseOffset(), offset);
    EXPECT_TRUE(window_->preview()->caption().startsWith("Stored bytes of blockstore record")) << window_->preview()->caption().toStdString();
    const uint8_t magic[4] = {0x0F, 0x00, 0x00, 0xF8};
    // The stored block starts with these four bytes.
    EXPECT_TRUE(std::equal(magic, magic + 4, display->windowBytes()));

    // Decoded bytes lie nowhere in the file: their offsets count from the block's start, and the caption says so.
    window_->storeTables()->DecompressCurrentBlock(index);
    // Decoded bytes have no file position, so the display counts from 0.
    EXPECT_EQ(display->baseOffset(), 0u);
    EXPECT_EQ(window_->preview()->caption(),
              QString("Decoded bytes of the block stored at file offset %1 (offsets within the block).").arg(offset));
    // The decoded block is the image's first MiB, so its first 4096 bytes match the source.
    EXPECT_TRUE(std::equal(disk_.begin(), disk_.begin() + 4096, display->windowBytes()));
    const auto labels = display->rowSignatures(0);
    ASSERT_FALSE(labels.isEmpty());
    // Bytes 3 to 6 of the image were set by writeSample, and the signature at row 0 reads from
    // them.
    EXPECT_EQ(labels.first().label, "NTFS BOOT SECTOR");
}

// The raw preview shows the container's own bytes up to the allocated size
// (leftovers of an older block past the compressed size included), and ends
// where a file cut short ends.
TEST_F(MainWindowTest, RawBlockPreviewShowsTheContainersBytesUpToItsEnd)
{
    const std::string path = writeSample();
    orvane::BlockRecordList records;
    {
        orvane::BackupStorage probe;
        TempDir work;
        probe.SetWorkRoot(work.path());
        ASSERT_TRUE(probe.Open(path).ok());
        // Silent context: the parse reports to no window.
        ASSERT_EQ(probe.Parse(orvane::TaskContext::Silent()), orvane::ParseOutcome::Parsed);
        probe.LoadBlockstoreCache(0, &records);
    }
    int row = -1;
    // Takes the first record whose allocation has more than 16 bytes past its compressed data,
    // room for the marker bytes below.
    for (uint64_t i = 0; i < records.Count() && row < 0; ++i)
        if (records.at(i).allocatedSize() > records.at(i).compressedSize() + 16)
            row = int(i);
    ASSERT_GE(row, 0) << "no block with room past its compressed bytes";
    const orvane::BlockRecord record = records.at(uint64_t(row));
    const std::vector<uint8_t> leftover(16, 0xAB);
    // Marks the bytes right after the compressed data, so the preview can show it reads past the
    // compressed size.
    ContainerBuilder::overwrite(path, record.offset() + record.compressedSize(), leftover);
    // The file now ends 116 bytes past the compressed data, inside the record's allocated area, as
    // the next assertion checks.
    const uint64_t cut = record.offset() + record.compressedSize() + 16 + 100;
    ASSERT_LT(cut, record.offset() + record.allocatedSize());
    ASSERT_EQ(::truncate(path.c_str(), off_t(cut)), 0);

    openAndWait(path, "Displayed 2 entries.");
    ASSERT_TRUE(waitFor([&] { return window_->storeTables()->blockstoreTable()->model()->rowCount() > row; }));
    window_->storeTables()->blockstoreTable()->setCurrentIndex(window_->storeTables()->blockstoreTable()->model()->index(row, 0));
    const std::vector<uint8_t> container = orvane::testing::ReadWholeFile(path);
    // The preview is bounded by the allocation and by the file's end. Here the end wins, giving
    // compressedSize + 116, and the next line caps it at 1 MiB.
    const uint64_t shown = std::min<uint64_t>(record.allocatedSize(), container.size() - record.offset());
    ASSERT_EQ(uint64_t(window_->preview()->loadedLength()), std::min<uint64_t>(shown, 1048576));
    EXPECT_TRUE(logHas("runs past the end of the file")) << logText().toStdString();
    // The selection covers compressedSize through compressedSize + 15 inclusive, the 16 marked
    // bytes.
    window_->preview()->select(int(record.compressedSize()), int(record.compressedSize()) + 15);
    EXPECT_EQ(window_->preview()->selectionHex(), QStringLiteral("AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB"))
        << "leftover bytes, not zeros";
}

TEST_F(MainWindowTest, DumpCurrentBlockWritesTheDecompressedBlock)
{
    const std::string path = writeSample();
    openAndWait(path, "Displayed 2 entries.");
    ASSERT_TRUE(waitFor([&] { return window_->storeTables()->blockstoreTable()->model()->rowCount() > 0; }));

    const std::string out = dir_.file("block.bin");
    dialogs_->files = {QString::fromStdString(out)};
    // No row is current yet, so the dump is refused with a box and the queued file name is not
    // used.
    window_->storeTables()->DumpCurrentBlock();
    EXPECT_FALSE(std::ifstream(out).good()) << "no current row: nothing written";
    ASSERT_FALSE(dialogs_->asked.empty());
    EXPECT_TRUE(dialogs_->asked.back().startsWith("Dump Current Block | No block is selected")) << "said in a box, no file asked for";

    // Three MiB of 0xAB, longer than any block, so leftover bytes would show if the dump did not
    // truncate.
    orvane::testing::WriteWholeFile(out, std::vector<uint8_t>(3 * 1048576, 0xAB));   // an older, longer file
    // The image's second block, decoded to bytes 1048576 through 2097151 of disk_.
    const int row = int(built_.files.at("disk0.img").blockstoreIndices.at(1));
    window_->storeTables()->blockstoreTable()->setCurrentIndex(window_->storeTables()->blockstoreTable()->model()->index(row, 0));
    dialogs_->files = {QString::fromStdString(out)};
    window_->storeTables()->DumpCurrentBlock();
    const auto written = orvane::testing::ReadWholeFile(out);
    ASSERT_EQ(written.size(), 1048576u) << "the file holds the block and nothing of what it held before";
    EXPECT_TRUE(std::equal(written.begin(), written.end(), disk_.begin() + 1048576));

    const auto before = orvane::testing::ReadWholeFile(path);
    // Asks to dump onto the open backup itself. The file must come out byte for byte as it was.
    dialogs_->files = {QString::fromStdString(path)};
    window_->storeTables()->DumpCurrentBlock();
    EXPECT_TRUE(orvane::testing::ReadWholeFile(path) == before) << "the backup is never written";
}

TEST_F(MainWindowTest, StopAsksOnlyForRunningOrCompilingTasks)
{
    using Stage = orvane::Task::Stage;
    struct Case {
        const char* name;
        Stage stage;
        // Finished before StopProcess runs.
        bool ended;             // the task has ended before the stop command
        std::deque<bool> answers;
        const char* question;   // nullptr: no question
        bool stopped;
    };
    // Reporting (a folder read) and ended tasks are neither asked about nor stopped. File checks
    // and uploads stop with no question. Compiling and Running ask, and the answer decides.
    const Case cases[] = {
        {"an ended task", Stage::Running, true, {}, nullptr, false},
        {"a folder read", Stage::Reporting, false, {}, nullptr, false},
        {"a file check", Stage::FileCheck, false, {}, nullptr, true},
        {"a compile, answered No", Stage::Compiling, false, {false}, "Compiling Process", false},
        {"a compile, answered Yes", Stage::Compiling, false, {true}, "Compiling Process", true},
        {"a run, answered No", Stage::Running, false, {false}, "Running Process", false},
        {"a run, answered Yes", Stage::Running, false, {true}, "Running Process", true},
        {"an upload", Stage::Uploading, false, {}, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto task = std::make_shared<orvane::Task>(c.stage);
        if (c.ended)
            task->Finish();
        window_->tasks()->follow(task);
        dialogs_->asked.clear();
        // The answer queue is replaced per case, so an unused answer cannot leak into the next
        // case.
        dialogs_->answers = c.answers;
        window_->StopProcess();
        EXPECT_EQ(task->StopRequested(), c.stopped);
        if (c.question) {
            ASSERT_EQ(dialogs_->asked.size(), 1u);
            EXPECT_TRUE(dialogs_->asked[0].startsWith(c.question));
        } else {
            EXPECT_TRUE(dialogs_->asked.empty());
        }
        // Ends each task before the next one is followed.
        task->Finish();
    }
    // Stopping the upload case writes this line.
    EXPECT_TRUE(logHas("Upload Interrupted."));
}

TEST_F(MainWindowTest, OpeningAnotherBackupWhileATaskRunsIsRefused)
{
    openAndWait(writeSample(), "Displayed 2 entries.");
    const auto running = std::make_shared<orvane::Task>(orvane::Task::Stage::Running);
    window_->tasks()->follow(running);
    // The path does not exist, but the refusal comes before any attempt to open it.
    window_->openBackupPath(QString::fromStdString(dir_.file("other.vbk")));
    EXPECT_EQ(dialogs_->asked.back(), "System Status | Another Task is Running.");
    EXPECT_EQ(window_->folders()->model()->rowCount(), 2) << "the open backup stays";
    running->Finish();

    // An empty name is what the scripted dialog returns for a cancelled choice. Nothing is opened
    // and nothing is cleared.
    dialogs_->files = {QString()};
    window_->OpenBackupFile();   // cancelled
    EXPECT_EQ(window_->folders()->model()->rowCount(), 2);
}

TEST_F(MainWindowTest, ExplorerTabsCloseAndFixedTabsStay)
{
    QTabWidget* tabs = window_->rightTabs();
    // Three fixed tabs: tab 0, then Slots and Blockstore Table.
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(1), "Slots");
    EXPECT_EQ(tabs->tabText(2), "Blockstore Table");
    // A tab opened from the tree is told apart by its widget's object name.
    auto* fromTree = new QWidget();
    fromTree->setObjectName("explorer0");
    tabs->addTab(fromTree, "disk0.img");
    tabs->addTab(new QWidget(), "/images/disk.raw");   // opened as a virtual disk: no object name
    // Index 2 is a fixed tab, so the count stays at 5.
    window_->explorers()->closeTab(2);
    EXPECT_EQ(tabs->count(), 5);
    // Only the tab whose widget has an object name goes with the files, so 4 remain and the
    // virtual disk tab moves to index 3.
    window_->CloseOpenedFiles();
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(3), "/images/disk.raw");
    // A tab that is not fixed closes on request.
    window_->explorers()->closeTab(3);
    EXPECT_EQ(tabs->count(), 3);
    window_->showTab(MainWindow::SlotsTab);
    EXPECT_EQ(tabs->currentIndex(), 1);
    window_->showTab(MainWindow::BlockstoreTab);
    EXPECT_EQ(tabs->currentIndex(), 2);
}

// ---------------------------------------------------------------- finding one's way

namespace {

// The horizontal header texts in column order, so a whole header can be compared in one check.
QStringList headerTexts(const QAbstractItemModel* model)
{
    QStringList texts;
    for (int column = 0; column < model->columnCount(); ++column)
        texts << model->headerData(column, Qt::Horizontal).toString();
    return texts;
}

} // namespace

TEST_F(MainWindowTest, SlotsTableNamesTheSideOfEachColumn)
{
    openAndWait(writeSample(), "Displayed 2 entries.");
    EXPECT_EQ(headerTexts(window_->storeTables()->slotsTable()->model()),
              QStringList({"Bank", "Primary Offset", "Backup Offset", "Bank Size", "Primary CRC", "Backup CRC",
                           "Primary Status", "Backup Status"}));
}

// Rows carry the number `orvane-cli block` takes and the CLI's word for a
// freed entry; numbers are right-aligned; offsets switch to hexadecimal and
// stay so when the next backup's table arrives.
TEST_F(MainWindowTest, BlockstoreTableNumbersRowsAndMarksFreedEntries)
{
    ContainerBuilder builder;
    builder.addFile("disk0.img", 5, PatternData(2 * 1048576, 2));
    // Returns the index of the first freed record. It and the one after it show as "free".
    const uint64_t freed = builder.addFreedBlockstoreRecords(2);
    const std::string path = dir_.file("freed.vbk");
    built_ = builder.write(path);
    openAndWait(path, "Displayed 1 entries.");
    QTableView* table = window_->storeTables()->blockstoreTable();
    // The table loads apart from the open, so it is waited for on its own.
    ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == int(built_.blockstoreCount); }));
    const QAbstractItemModel* model = table->model();

    EXPECT_EQ(headerTexts(model), QStringList({"Index", "Offset", "Allocated", "Source Size", "Compressed", "Dedup",
                                               "Usage", "Compression", "Hash", "State"}));
    for (int row = 0; row < model->rowCount(); ++row) {
        SCOPED_TRACE(row);
        // Freed rows are freed and freed + 1, the two records added above.
        const bool isFreed = uint64_t(row) >= freed && uint64_t(row) < freed + 2;
        EXPECT_EQ(model->data(model->index(row, StorageAllocationModel::IndexColumn)).toString(), QString::number(row));
        EXPECT_EQ(model->data(model->index(row, StorageAllocationModel::StateColumn)).toString(),
                  isFreed ? "free" : "in use");
        EXPECT_EQ(model->data(model->index(row, StorageAllocationModel::OffsetColumn)).toString(),
                  QString::number(built_.blockOffsets.at(size_t(row))));
        EXPECT_EQ(model->data(model->index(row, 0), Qt::ForegroundRole).isValid(), isFreed) << "freed rows are grayed";
        EXPECT_FALSE(model->data(model->index(row, 0), Qt::DecorationRole).isValid()) << "no icon pushes the index";
        if (!isFreed) {
            // The kind by name, its code in the tooltip.
            const QModelIndex compression = model->index(row, StorageAllocationModel::CompressionColumn);
            EXPECT_EQ(model->data(compression).toString(), "LZ4");
            // Compression kind 7 reads as LZ4, with the raw code kept in the tooltip.
            EXPECT_EQ(model->data(compression, Qt::ToolTipRole).toString(), "Compression kind 7");
        }
    }
    for (int column = StorageAllocationModel::IndexColumn; column < StorageAllocationModel::ColumnCount; ++column) {
        // Columns before CompressionColumn hold numbers and align right. The rest are words and
        // align left.
        const bool number = column < StorageAllocationModel::CompressionColumn;
        EXPECT_EQ(model->data(model->index(0, column), Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
                  number ? Qt::AlignRight : Qt::AlignLeft) << column;
    }

    const QList<QAction*> actions = table->actions();
    // The toggle is found by its text among the table's actions.
    const auto hex = std::find_if(actions.begin(), actions.end(),
                                  [](QAction* a) { return a->text() == "Hexadecimal Offsets"; });
    ASSERT_NE(hex, actions.end());
    (*hex)->setChecked(true);
    // For example, offset 4096 becomes "0x1000": base 16, upper case, with a 0x prefix.
    const QString hexOffset = "0x" + QString::number(built_.blockOffsets.at(1), 16).toUpper();
    EXPECT_EQ(model->data(model->index(1, StorageAllocationModel::OffsetColumn)).toString(), hexOffset);
    EXPECT_EQ(model->headerData(StorageAllocationModel::OffsetColumn, Qt::Horizontal).toString(), "Offset (hex)");

    // Reopening builds a new model. The wait checks that the model changed before the hex choice
    // is read from it.
    openAndWait(path, "Displayed 1 entries.");
    ASSERT_TRUE(waitFor([&] { return table->model() != model && table->model()->rowCount() > 1; }));
    EXPECT_EQ(table->model()->data(table->model()->index(1, StorageAllocationModel::OffsetColumn)).toString(), hexOffset);
    (*hex)->setChecked(false);
    EXPECT_EQ(table->model()->data(table->model()->index(1, StorageAllocationModel::OffsetColumn)).toString(),
              QString::number(built_.blockOffsets.at(1)));
}

TEST(TreeItems, SizesReadInUnitsWithOneDecimal)
{
    // The unit is picked after rounding to one decimal. 1048575 bytes is 1023.999 KB, which rounds
    // to 1024.0 and so reads "1.0 MB", while 1048524 is 1023.949 KB and stays "1023.9 KB". TB is
    // the largest unit, so UINT64_MAX, about 2^24 TB, reads "16777216.0 TB".
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {300, "300 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {5000, "4.9 KB"},
        {1048524, "1023.9 KB"},
        {1048575, "1.0 MB"},
        {2 * 1048576 + 100, "2.0 MB"},
        {uint64_t(1) << 30, "1.0 GB"},
        {999653638144ull, "931.0 GB"},
        {uint64_t(3) << 40, "3.0 TB"},
        {uint64_t(5000) << 40, "5000.0 TB"},
        {UINT64_MAX, "16777216.0 TB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(orvane::app::SizeText(bytes), text) << bytes;
}

// A folder not read yet shows it can be expanded; expanding it, the right
// arrow or Enter reads it. A folder found empty loses its arrow.
TEST_F(MainWindowTest, FoldersExpandBeforeTheirFirstListingAndOpenFromTheKeyboard)
{
    ContainerBuilder builder;
    // Wider than the pane, to check that names are not cut.
    const std::string longName = "a file whose name is far wider than the pane that holds the tree, "
                                 "so that it would be cut.txt";
    builder.addFolder("Config");
    builder.addFile("Config/settings.xml", 3, PatternData(5000, 1));
    builder.addFile("Config/" + longName, 2, PatternData(100, 4));
    builder.addFolder("Logs");
    builder.addFile("Logs/today.log", 2, PatternData(10, 5));
    builder.addFolder("Empty");
    builder.addFolder("Data");
    builder.addFile("Data/one.bin", 2, PatternData(2000, 6));
    const std::string path = dir_.file("folders.vbk");
    built_ = builder.write(path);
    window_->resize(900, 700);
    // Shown with a fixed size, so the tree has real geometry for key presses, clicks and column
    // widths.
    window_->show();
    openAndWait(path, "Displayed 4 entries.");
    QTreeView* tree = window_->folders()->view();
    QStandardItemModel* model = window_->folders()->model();
    QStandardItem* config = rootItem("Config");
    QStandardItem* logs = rootItem("Logs");
    QStandardItem* empty = rootItem("Empty");
    ASSERT_TRUE(config && logs && empty);
    // No folder is listed yet, yet each reports children, so the tree draws an arrow.
    for (QStandardItem* folder : {config, logs, empty}) {
        EXPECT_EQ(folder->rowCount(), 0);
        EXPECT_TRUE(model->hasChildren(folder->index())) << "an arrow before the first listing";
    }

    tree->setFocus();
    tree->setCurrentIndex(config->index());
    // Right arrow on a closed folder expands it, and the expansion reads the folder.
    QTest::keyClick(tree, Qt::Key_Right);
    ASSERT_TRUE(waitFor([&] { return config->rowCount() == 2 && !window_->hasRunningWorker(); })) << logText().toStdString();
    EXPECT_TRUE(tree->isExpanded(config->index()));

    tree->setCurrentIndex(logs->index());
    // Return reads the current folder and leaves it expanded.
    QTest::keyClick(tree, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return logs->rowCount() == 1 && !window_->hasRunningWorker(); })) << logText().toStdString();
    EXPECT_TRUE(tree->isExpanded(logs->index()));
    EXPECT_EQ(logs->child(0)->text(), "today.log (10 B)");

    // Expanding from code reads the folder too. Empty has nothing, so the wait is on its listing
    // role instead of a row count.
    tree->expand(empty->index());
    ASSERT_TRUE(waitFor([&] {
        return model->data(empty->index(), orvane::app::kFolderListingRole).toInt() == int(orvane::app::FolderListing::Listed)
            && !window_->hasRunningWorker();
    }));
    EXPECT_FALSE(model->hasChildren(empty->index())) << "read and found empty: no arrow";
    EXPECT_TRUE(model->hasChildren(config->index()));
    EXPECT_FALSE(model->hasChildren(config->child(0)->index())) << "files have no arrow";

    // A double click reads the folder and leaves it open, as the tree's own
    // toggle and the arriving entries both expand it.
    QStandardItem* data = rootItem("Data");
    ASSERT_NE(data, nullptr);
    // On the name's start: the column is far wider than the pane.
    const QRect rect = tree->visualRect(data->index());
    // Thirty pixels in from the row's left edge, on the start of the name.
    const QPoint at(rect.left() + 30, rect.center().y());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(waitFor([&] { return data->rowCount() == 1 && !window_->hasRunningWorker(); })) << logText().toStdString();
    QApplication::processEvents();
    EXPECT_TRUE(tree->isExpanded(data->index()));

    // Names are not cut: the column is as wide as the widest row, wider than the pane.
    QApplication::processEvents();
    QStandardItem* longItem = config->child(1);
    ASSERT_TRUE(longItem->text().startsWith(QString::fromStdString(longName)));
    EXPECT_EQ(longItem->toolTip(), QString::fromStdString(longName) + "\n100 bytes");
    // The indentation is added because the row's text starts one indent in from the column's edge.
    const int textWidth = tree->fontMetrics().horizontalAdvance(longItem->text()) + tree->indentation();
    EXPECT_GT(textWidth, tree->viewport()->width());
    EXPECT_GE(tree->columnWidth(0), textWidth);
}

// An encrypted backup: the summary says so in red and every save or read of
// its blocks is refused with the same sentence. With its crypto store named in
// the slots its metadata is encrypted too and nothing is listed.
TEST_F(MainWindowTest, AnEncryptedBackupIsSaidInRedAndItsSavesRefused)
{
    const QString sentence = QString::fromLatin1(orvane::kEncryptedBackupText);
    orvane::testing::BuilderOptions options;
    options.encrypted = true;
    ContainerBuilder builder(options);
    builder.addFile("disk0.img", 5, PatternData(1048576 + 100, 2));
    const std::string keyed = dir_.file("keyed.vbk");
    builder.write(keyed);
    // Both slots are patched to name no crypto store, so the metadata reads in the clear while the
    // blocks stay encrypted.
    for (uint64_t slot : {orvane::format::slot::kPrimaryOffset, ContainerBuilder::secondSlotOffset(options.bankCapacity)})
        ContainerBuilder::patchSlot(keyed, slot, orvane::format::slot::kCryptoStoreRootPage,
                                    orvane::format::slot::kNoCryptoStore);
    openAndWait(keyed, "Displayed 1 entries.");
    EXPECT_TRUE(summary("Warnings:").contains(sentence)) << summary("Warnings:").toStdString();
    EXPECT_EQ(summary("File Status:"), "Encrypted");
    EXPECT_EQ(badge("File Status:"), SummaryPanel::kRed2);
    EXPECT_EQ(summary("Metadata Status:"), "100 %") << "its folders are in the clear";

    std::unique_ptr<QMenu> menu(window_->folders()->makeContextMenu(rootItem("disk0.img")->index()));
    ASSERT_NE(menu, nullptr);
    const std::string out = dir_.file("disk.out");
    dialogs_->files = {QString::fromStdString(out)};
    // The save is refused before its file dialog, so the queued name stays unused and no output
    // file appears.
    menu->actions().first()->trigger();
    EXPECT_EQ(dialogs_->asked.back(), "Encrypted Backup | " + sentence);
    EXPECT_EQ(dialogs_->files.size(), 1u) << "no file was asked for";
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out)));

    const std::string encrypted = dir_.file("encrypted.vbk");
    // Written from the same builder with no slot patch, so its metadata is encrypted too and the
    // root lists nothing.
    builder.write(encrypted);
    openAndWait(encrypted, "Displayed 0 entries.");
    EXPECT_EQ(summary("Metadata Status:"), "Encrypted");
    EXPECT_EQ(summary("Next Step:"), "Only the header, the slots and the bank table are stored in the clear.");
    EXPECT_EQ(summary("Metadata Banks:"), "1");
    EXPECT_EQ(window_->folders()->model()->rowCount(), 0);
}

// The log follows its end as lines arrive, however long it grows, unless the
// user scrolled up to read; back at the end, it follows again.
TEST_F(MainWindowTest, TheLogFollowsItsEndUnlessTheUserScrolledUp)
{
    window_->resize(1024, 700);
    window_->show();
    QScrollBar* bar = window_->tasks()->log()->verticalScrollBar();
    // Appends the lines and then processes events, so the scroll bar has taken the new length
    // before it is read.
    const auto append = [&](int lines) {
        for (int i = 0; i < lines; ++i)
            window_->tasks()->appendLog(QStringLiteral("operation %1 ended").arg(i));
        QApplication::processEvents();
    };
    // Three hundred lines are enough to give the bar a range above zero.
    append(300);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    append(300);
    EXPECT_EQ(bar->value(), bar->maximum()) << "still following after many operations";

    const int readingAt = bar->maximum() / 2;
    // Halfway, as a user reading back would leave it.
    bar->setValue(readingAt);
    append(50);
    EXPECT_EQ(bar->value(), readingAt) << "a user reading above is not pulled down";

    // Back at the end, the log follows again.
    bar->setValue(bar->maximum());
    append(50);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Closing while a task runs asks first; No keeps the window and the task,
// Yes stops the task.
TEST_F(MainWindowTest, ClosingWhileATaskRunsAsksFirst)
{
    window_->show();
    const auto task = std::make_shared<orvane::Task>(orvane::Task::Stage::Running);
    // The status text is quoted in the close question.
    task->SetStatus("Dumping File Blocks...");
    window_->tasks()->follow(task);
    window_->tasks()->refresh();
    dialogs_->answers = {false};
    // close returns false when the window refuses the close event. No keeps the task running.
    EXPECT_FALSE(window_->close());
    ASSERT_FALSE(dialogs_->asked.empty());
    EXPECT_TRUE(dialogs_->asked.back().startsWith("Close Orvane | A task is still running (Dumping File Blocks...)"))
        << dialogs_->asked.back().toStdString();
    // The question mentions .partial output.
    EXPECT_TRUE(dialogs_->asked.back().contains(".partial"));
    EXPECT_FALSE(task->StopRequested());
    EXPECT_TRUE(window_->isVisible());

    dialogs_->answers = {true};
    // Yes lets the window close and asks the task to stop.
    EXPECT_TRUE(window_->close());
    EXPECT_TRUE(task->StopRequested());
    task->Finish();

    // Nothing running: the window closes without a question.
    window_->show();
    dialogs_->asked.clear();
    EXPECT_TRUE(window_->close());
    EXPECT_TRUE(dialogs_->asked.empty());
}

// A command that cannot run says so on the status line, not only in the log.
TEST_F(MainWindowTest, ARefusedCommandEndsWithItsOwnStatusLine)
{
    const auto task = std::make_shared<orvane::Task>(orvane::Task::Stage::Running);
    task->SetStatus("Saving Metadata ...");
    task->SetProgress(99);
    window_->tasks()->follow(task);
    // The task is finished but its 99 % and status text are left behind for the refusal to
    // replace.
    task->Finish();
    window_->tasks()->refresh();
    // No backup is open, so the scan is refused.
    window_->scans()->ScanVeeamFile();
    window_->tasks()->refresh();
    EXPECT_EQ(window_->tasks()->statusLabel()->text(), "Open a backup file before scanning it.");
    // The refusal resets the progress bar, not only the status text.
    EXPECT_EQ(window_->tasks()->progressBar()->value(), 0);
    EXPECT_EQ(dialogs_->asked.back(), "Scan Process | Open a backup file before scanning it.");
}

// A slot whose checksum does not match is shown as the command line says it,
// in red, on the summary and above the bank table, with the slot in use.
TEST_F(MainWindowTest, SlotDamageIsShownWithTheSlotInUse)
{
    const std::string path = writeSample();
    // With false, the warning checked below names the second slot.
    ContainerBuilder::breakSlotChecksum(path, false);
    openAndWait(path, "Displayed 2 entries.");
    const QString slotText = summary("Metadata Slots:");
    EXPECT_TRUE(slotText.contains("(current), second at 0x")) << slotText.toStdString();
    EXPECT_TRUE(slotText.endsWith("(checksum does not match)")) << slotText.toStdString();
    // #c00000 is the red the slot badge uses.
    EXPECT_TRUE(badge("Metadata Slots:").contains("#c00000"));
    EXPECT_TRUE(summary("Warnings:").contains("The second slot fails its CRC-32C checksum")) << summary("Warnings:").toStdString();
    // The same slot text appears above the bank table.
    const QLabel* above = window_->storeTables()->slotStateLabel();
    EXPECT_TRUE(above->text().contains(slotText)) << above->text().toStdString();

    window_->CloseOpenedFiles();
    // A fresh, undamaged sample must clear the red text and badge left by the damaged one.
    openAndWait(writeSample(), "Displayed 2 entries.");
    EXPECT_FALSE(summary("Metadata Slots:").contains("does not match")) << summary("Metadata Slots:").toStdString();
    EXPECT_FALSE(badge("Metadata Slots:").contains("#c00000"));
}

// The real increment says what it is: an increment, its point and time, the
// blocks it holds, and that its disks read whole only with their chain.
TEST_F(MainWindowTest, AnIncrementSaysWhatItIs)
{
    // An empty path means the sample is missing, and the test is skipped.
    const std::string sample = orvane::testing::TestdataFile("agent-incremental.vib");
    if (sample.empty())
        GTEST_SKIP() << "sample container not present";
    window_->openBackupPath(QString::fromStdString(sample));
    // The wait is on Backup Type being filled, since no final log line is known for this sample.
    ASSERT_TRUE(waitFor([&] { return !summary("Backup Type:").isEmpty() && !window_->hasRunningWorker(); }))
        << logText().toStdString();
    const QString kind = summary("Backup Type:");
    EXPECT_TRUE(kind.startsWith("Increment, point ")) << kind.toStdString();
    EXPECT_TRUE(kind.contains(" UTC: it holds only the blocks that changed")) << kind.toStdString();
    EXPECT_EQ(summary("File Status:"), "Increment in Good Status");
    EXPECT_TRUE(summary("Next Step:").contains("Open Backup Folder")) << summary("Next Step:").toStdString();
}
