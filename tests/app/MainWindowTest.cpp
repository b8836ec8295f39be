// The main window as a user meets it: real widgets offscreen, built containers,
// dialogs answered by the test.

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <deque>
#include <fstream>
#include <functional>

#include "BufferDisplay.h"
#include "BufferDisplayWidget.h"
#include "OrvaneApplication.h"
#include "SummaryPanel.h"
#include "TestContainers.h"
#include "ScriptedDialogs.h"

using orvane::testing::ContainerBuilder;
using orvane::testing::PatternData;
using orvane::testing::TempDir;

namespace {


class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_ = std::make_unique<OrvaneApplication>();
        dialogs_ = ScriptWindow(*window_, dir_.path());
    }

    void TearDown() override
    {
        waitFor([&] { return !window_->hasRunningWorker(); });
        window_.reset();
    }

    std::string writeSample()
    {
        ContainerBuilder builder;
        builder.addFolder("Config");
        builder.addFile("Config/settings.xml", 3, PatternData(5000, 1));
        builder.addFile("Config/notes.txt", 2, PatternData(300, 3));
        std::vector<uint8_t> disk = PatternData(2 * 1048576 + 100, 2);
        disk[3] = 'N', disk[4] = 'T', disk[5] = 'F', disk[6] = 'S';   // an NTFS boot sector at the start
        disk_ = disk;
        builder.addFile("disk0.img", 5, disk);
        const std::string path = dir_.file("sample.vbk");
        built_ = builder.write(path);
        return path;
    }

    QString logText() const { return window_->log()->toPlainText(); }
    bool logHas(const QString& text) const { return logText().contains(text); }
    QString summary(const char* caption) const { return window_->summary()->value(QString::fromLatin1(caption))->text(); }
    QString badge(const char* caption) const { return window_->summary()->value(QString::fromLatin1(caption))->styleSheet(); }

    void openAndWait(const std::string& path, const QString& lastLine)
    {
        window_->openBackupPath(QString::fromStdString(path));
        ASSERT_TRUE(waitFor([&] { return logHas(lastLine) && !window_->hasRunningWorker(); })) << logText().toStdString();
    }

    QStandardItem* rootItem(const QString& name) const
    {
        const auto found = window_->treeModel()->findItems(name);
        return found.isEmpty() ? nullptr : found.first();
    }

    TempDir dir_;
    std::unique_ptr<OrvaneApplication> window_;
    ScriptedDialogs* dialogs_ = nullptr;
    orvane::testing::BuiltContainer built_;
    std::vector<uint8_t> disk_;
};

} // namespace

TEST_F(MainWindow, OpensAGoodContainer)
{
    const std::string path = writeSample();
    dialogs_->files = {QString::fromStdString(path)};
    window_->OpenBackupFile();
    EXPECT_EQ(summary("Current File:").toStdString(), path) << "shown at once";
    ASSERT_TRUE(waitFor([&] { return logHas("Displayed 2 entries.") && !window_->hasRunningWorker(); }));
    // The table arrives from its loader through the event queue.
    ASSERT_TRUE(waitFor([&] { return window_->blockstoreTable()->model()->rowCount() == int(built_.blockstoreCount); }));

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
    EXPECT_EQ(summary("Volume Slots:"), "1");
    EXPECT_EQ(summary("File Size:"), QString::number(built_.size));
    EXPECT_EQ(summary("Block Size:"), "1048576");
    EXPECT_EQ(summary("Volume Blockstore Count:"), QString::number(built_.blockstoreCount));
    EXPECT_EQ(summary("Blockstore Blocks:"), QString::number(built_.blockstoreCount * 1024) + " KB");

    EXPECT_EQ(window_->slotsTable()->model()->rowCount(), 1);
    EXPECT_EQ(window_->slotsTable()->model()->data(window_->slotsTable()->model()->index(0, 6)).toString(), "0");
    EXPECT_EQ(window_->blockstoreTable()->model()->rowCount(), int(built_.blockstoreCount));
    ASSERT_EQ(window_->treeModel()->rowCount(), 2);
    EXPECT_EQ(window_->treeModel()->item(0)->text(), "Config");
    EXPECT_EQ(window_->treeModel()->item(1)->text(), "disk0.img");
    EXPECT_TRUE(window_->stopButton()->isEnabled());
    EXPECT_TRUE(window_->scanButton()->isEnabled());
    EXPECT_TRUE(dialogs_->asked.size() == 1) << "only the file dialog";
}

TEST_F(MainWindow, UnusablePrimarySlotOffersTheFileAnalysis)
{
    const std::string path = writeSample();
    ContainerBuilder::fill(path, 0x1000, 4096, 0);
    dialogs_->answers = {false};
    openAndWait(path, "Volume Error Bad Snapshot Data");
    ASSERT_TRUE(waitFor([&] { return !dialogs_->asked.empty(); }));
    EXPECT_EQ(dialogs_->asked.back(), "Critical Metadata Error | Slots Record Corruption. Proceed to File Analysis ?");
    EXPECT_TRUE(logText().endsWith("Opening Volume ...\nVolume Error Bad Snapshot Data"));
    EXPECT_EQ(window_->treeModel()->rowCount(), 0);
    EXPECT_TRUE(window_->stopButton()->isEnabled());
    EXPECT_TRUE(window_->scanButton()->isEnabled());
}

// Yes to "Proceed to File Analysis ?" scans the damaged backup and rebuilds it:
// its files come back in the tree, and the summary says what is known.
TEST_F(MainWindow, FileAnalysisRebuildsAContainerWhoseSlotsAreWiped)
{
    const std::string path = writeSample();
    ContainerBuilder::fill(path, 0, 0x101000, 0);
    dialogs_->answers = {true};
    openAndWait(path, "Volume Error Bad Snapshot Data");
    const QString done = "Scan Process | File Scan Completed. Check For Available Object on Volume Tree.";
    ASSERT_TRUE(waitFor([&] { return std::count(dialogs_->asked.begin(), dialogs_->asked.end(), done) > 0 && !window_->hasRunningWorker(); }))
        << logText().toStdString();
    EXPECT_TRUE(logHas("Scanning Volume for Lost Data ...\n")) << logText().toStdString();
    EXPECT_GT(window_->treeModel()->rowCount(), 0);
    EXPECT_EQ(summary("Cluster Align:"), "Rebuilt");
    EXPECT_EQ(summary("Volume Format:"), "Not Detected");
    EXPECT_TRUE(window_->scanButton()->isEnabled());
}

TEST_F(MainWindow, FileAnalysisOfAFileThatIsNoContainerSaysSo)
{
    const std::string path = dir_.file("noise.bin");
    orvane::testing::WriteWholeFile(path, PatternData(3 * 1048576, 9));
    dialogs_->answers = {true};
    openAndWait(path, "Volume Error Bad Snapshot Data");
    const QString verdict = "Scan Process | File is inconsistent or is not a Veeam Backup File.";
    ASSERT_TRUE(waitFor([&] { return std::count(dialogs_->asked.begin(), dialogs_->asked.end(), verdict) > 0 && !window_->hasRunningWorker(); }))
        << logText().toStdString();
    EXPECT_EQ(window_->treeModel()->rowCount(), 0);
}

TEST_F(MainWindow, MissingFileReportsVolumeError)
{
    dialogs_->answers = {false};
    openAndWait(dir_.file("missing.vbk"), "Volume Error");
    ASSERT_TRUE(waitFor([&] { return !dialogs_->asked.empty(); }));
    EXPECT_EQ(dialogs_->asked.back().toStdString(), "Critical Metadata Error | Slots Record Corruption. Proceed to File Analysis ?");
}

TEST_F(MainWindow, DamagedBankGivesAPoorVerdict)
{
    orvane::testing::BuilderOptions options;
    options.pagesPerBank = 16;
    ContainerBuilder builder(options);
    for (int i = 0; i < 20; ++i)
        builder.addFile("f" + std::to_string(i), 3, PatternData(100, uint32_t(i)));
    const std::string path = dir_.file("banks.vbk");
    built_ = builder.write(path);
    ASSERT_GE(built_.banks.size(), 2u);
    const size_t last = built_.banks.size() - 1;
    ContainerBuilder::breakBank(path, built_, uint32_t(last), true);
    ContainerBuilder::breakBank(path, built_, uint32_t(last), false);
    openAndWait(path, "Displayed 20 entries.");
    const double percent = double(built_.banks.size() - 1) / double(built_.banks.size()) * 100.0;
    EXPECT_EQ(summary("Metadata Status:"), QString::number(percent, 'g', 6) + "% Poor");
    EXPECT_EQ(badge("Metadata Status:"), SummaryPanel::kRed1);
    EXPECT_EQ(summary("File Status:"), "DataSet Corruption");
    EXPECT_EQ(badge("File Status:"), SummaryPanel::kRed2);
    EXPECT_EQ(summary("Blockstore Status:"), "Partially available");
    EXPECT_EQ(badge("Blockstore Status:"), SummaryPanel::kOrange1);
    const auto* model = window_->slotsTable()->model();
    EXPECT_EQ(model->data(model->index(int(last), 6)).toString(), "4294967285");
    EXPECT_TRUE(model->data(model->index(int(last), 0), Qt::BackgroundRole).isValid());
}

TEST_F(MainWindow, FolderOpensOnceUnderTheItemThatWasOpened)
{
    openAndWait(writeSample(), "Displayed 2 entries.");
    QStandardItem* config = rootItem("Config");
    ASSERT_NE(config, nullptr);
    window_->OpenFolder(config->index());
    window_->OpenFolder(config->index());   // a second double click while it is read
    ASSERT_TRUE(waitFor([&] { return config->rowCount() == 2 && !window_->hasRunningWorker(); }));
    QApplication::processEvents();
    EXPECT_EQ(config->rowCount(), 2);
    EXPECT_EQ(config->child(0)->text(), "settings.xml ( 4 KB )");
    EXPECT_EQ(config->child(1)->text(), "notes.txt ( 0 KB )");
    EXPECT_TRUE(logHas("<FILE>  settings.xml Size: 5000 bytes"));
    EXPECT_TRUE(logText().endsWith("Displayed 2 entries.\n<FILE>  settings.xml Size: 5000 bytes\n"
                                   "<FILE>  notes.txt Size: 300 bytes\nDisplayed 2 entries."));
    window_->OpenFolder(config->index());
    QApplication::processEvents();
    EXPECT_EQ(config->rowCount(), 2) << "a folder is read once";
}

TEST_F(MainWindow, SmallStoredFileAndBusyTaskAreRefused)
{
    openAndWait(writeSample(), "Displayed 2 entries.");
    QStandardItem* config = rootItem("Config");
    window_->OpenFolder(config->index());
    ASSERT_TRUE(waitFor([&] { return config->rowCount() == 2 && !window_->hasRunningWorker(); }));
    const QModelIndex settings = config->child(0)->index();

    window_->OpenFolder(settings);
    EXPECT_EQ(dialogs_->asked.back(), "Unsupported File | This Version does support only sparse files.");
    window_->StopProcess();   // nothing runs: the state becomes -20 without a question
    EXPECT_EQ(window_->storage().GetTaskState(), -20);
    window_->OpenFolder(settings);
    EXPECT_EQ(dialogs_->asked.back(), "Running Process | Stop Running Task Before Opening Files.");
}

TEST_F(MainWindow, BlockRowsPreviewStoredAndDecompressedBytes)
{
    openAndWait(writeSample(), "Displayed 2 entries.");
    ASSERT_TRUE(waitFor([&] { return window_->blockstoreTable()->model()->rowCount() > 0; }));
    const auto& diskFile = built_.files.at("disk0.img");
    const int row = int(diskFile.blockstoreIndices.at(0));
    const uint64_t offset = built_.blockOffsets.at(size_t(row));
    const QModelIndex index = window_->blockstoreTable()->model()->index(row, 0);
    const BufferDisplay* display = window_->preview()->display();

    window_->blockstoreTable()->setCurrentIndex(index);
    EXPECT_EQ(display->baseOffset(), offset);
    const uint8_t magic[4] = {0x0F, 0x00, 0x00, 0xF8};
    EXPECT_TRUE(std::equal(magic, magic + 4, display->windowBytes()));

    window_->DecompressCurrentBlock(index);
    EXPECT_EQ(display->baseOffset(), offset);
    EXPECT_TRUE(std::equal(disk_.begin(), disk_.begin() + 4096, display->windowBytes()));
    const auto labels = display->rowSignatures(0);
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.first().label, "NTFS BOOT SECTOR");
}

TEST_F(MainWindow, DumpCurrentBlockWritesTheDecompressedBlock)
{
    const std::string path = writeSample();
    openAndWait(path, "Displayed 2 entries.");
    ASSERT_TRUE(waitFor([&] { return window_->blockstoreTable()->model()->rowCount() > 0; }));

    const std::string out = dir_.file("block.bin");
    dialogs_->files = {QString::fromStdString(out)};
    window_->DumpCurrentBlock();
    EXPECT_FALSE(std::ifstream(out).good()) << "no current row: nothing written";
    ASSERT_FALSE(dialogs_->asked.empty());
    EXPECT_TRUE(dialogs_->asked.back().startsWith("Dump Current Block | No block is selected")) << "said in a box, no file asked for";

    orvane::testing::WriteWholeFile(out, std::vector<uint8_t>(3 * 1048576, 0xAB));   // an older, longer file
    const int row = int(built_.files.at("disk0.img").blockstoreIndices.at(1));
    window_->blockstoreTable()->setCurrentIndex(window_->blockstoreTable()->model()->index(row, 0));
    dialogs_->files = {QString::fromStdString(out)};
    window_->DumpCurrentBlock();
    const auto written = orvane::testing::ReadWholeFile(out);
    ASSERT_EQ(written.size(), 1048576u) << "the file holds the block and nothing of what it held before";
    EXPECT_TRUE(std::equal(written.begin(), written.end(), disk_.begin() + 1048576));

    const auto before = orvane::testing::ReadWholeFile(path);
    dialogs_->files = {QString::fromStdString(path)};
    window_->DumpCurrentBlock();
    EXPECT_TRUE(orvane::testing::ReadWholeFile(path) == before) << "the backup is never written";
}

TEST_F(MainWindow, StopAsksOnlyForRunningOrCompilingTasks)
{
    struct Case {
        int state;
        std::deque<bool> answers;
        const char* question;   // nullptr: no question
        int after;
    };
    const Case cases[] = {
        {0, {}, nullptr, -20},
        {4, {}, nullptr, -20},
        {-20, {}, nullptr, -20},
        {3, {false}, "Compiling Process", 3},
        {3, {true}, "Compiling Process", -20},
        {1, {false}, "Running Process", 1},
        {1, {true}, "Running Process", -20},
        {5, {}, nullptr, -20},
    };
    for (const Case& c : cases) {
        window_->storage().SetTaskState(c.state);
        dialogs_->asked.clear();
        dialogs_->answers = c.answers;
        window_->StopProcess();
        EXPECT_EQ(window_->storage().GetTaskState(), c.after) << "state " << c.state;
        if (c.question) {
            ASSERT_EQ(dialogs_->asked.size(), 1u) << "state " << c.state;
            EXPECT_TRUE(dialogs_->asked[0].startsWith(c.question));
        } else {
            EXPECT_TRUE(dialogs_->asked.empty()) << "state " << c.state;
        }
    }
    EXPECT_TRUE(logHas("Upload Interrupted."));
    window_->storage().SetTaskState(0);
}

TEST_F(MainWindow, OpeningAnotherBackupWhileATaskRunsIsRefused)
{
    openAndWait(writeSample(), "Displayed 2 entries.");
    window_->storage().SetTaskState(1);
    window_->openBackupPath(QString::fromStdString(dir_.file("other.vbk")));
    EXPECT_EQ(dialogs_->asked.back(), "System Status | Another Task is Running.");
    EXPECT_EQ(window_->treeModel()->rowCount(), 2) << "the open backup stays";
    window_->storage().SetTaskState(0);

    dialogs_->files = {QString()};
    window_->OpenBackupFile();   // cancelled
    EXPECT_EQ(window_->treeModel()->rowCount(), 2);
}

TEST_F(MainWindow, ExplorerTabsCloseAndFixedTabsStay)
{
    QTabWidget* tabs = window_->rightTabs();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(1), "Slots");
    EXPECT_EQ(tabs->tabText(2), "Blockstore Table");
    auto* fromTree = new QWidget();
    fromTree->setObjectName("explorer0");
    tabs->addTab(fromTree, "disk0.img");
    tabs->addTab(new QWidget(), "/images/disk.raw");   // opened as a virtual disk: no object name
    window_->closeExplorerWindow(2);
    EXPECT_EQ(tabs->count(), 5);
    window_->CloseOpenedFiles();
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(3), "/images/disk.raw");
    window_->closeExplorerWindow(3);
    EXPECT_EQ(tabs->count(), 3);
    window_->ShowBankStore();
    EXPECT_EQ(tabs->currentIndex(), 1);
    window_->ShowBlockStore();
    EXPECT_EQ(tabs->currentIndex(), 2);
}
