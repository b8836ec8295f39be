// "Open Backup Folder…" (or a folder dropped on the window): a folder of a
// job's files read as its chains of restore points, each point's machine
// files as they stood, the files that are part of no backup with why, and the
// summary of the point chosen.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QMenu>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeView>
#include <QUrl>
#include <memory>

#include "BackupChain.h"
#include "BackupSetTreeController.h"
#include "MainWindow.h"
#include "TaskPane.h"
#include "FolderTreeController.h"
#include "ScriptedDialogs.h"
#include "SummaryPanel.h"
#include "TestContainers.h"

using namespace orvane::testing;

namespace {

constexpr uint32_t kBlock = 0x10000;

class BackupFolderWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        options_.blockSize = kBlock;
        options_.headerBlockSize = kBlock;
        const std::vector<uint8_t> disk = PatternData(4 * kBlock, 1);
        states_[0] = {{"disk.img", disk}, {"settings.txt", PatternData(500, 2)}};
        states_[1] = states_[0];
        states_[1]["disk.img"] = withBlockChanged(disk, 1);
        states_[1]["added.txt"] = PatternData(700, 3);
        states_[2] = states_[1];
        states_[2]["disk.img"] = withBlockChanged(states_[1]["disk.img"], 3);
        const char* names[3] = {"Job2024-09-14T220000.vbk", "Job2024-09-15T220000.vib", "Job2024-09-16T220000.vib"};
        const char* times[3] = {"09/14/2024 22:00:00", "09/15/2024 22:00:00", "09/16/2024 22:00:00"};
        for (int i = 0; i < 3; ++i)
            points_[i] = {uint64_t(i + 1), i == 0, names[i], times[i], false};
        window_ = std::make_unique<MainWindow>();
        dialogs_ = ScriptWindow(*window_, work_.path());
    }

    void TearDown() override
    {
        waitFor([&] { return !window_->hasRunningWorker(); });
        window_.reset();
    }

    static std::vector<uint8_t> withBlockChanged(std::vector<uint8_t> bytes, size_t block)
    {
        for (size_t i = block * kBlock; i < block * kBlock + 100; ++i)
            bytes[i] ^= 0x5a;
        return bytes;
    }

    // Writes the points numbered in `numbers` into `folder`.
    void writePoints(const TempDir& folder, const std::vector<int>& numbers)
    {
        for (int number : numbers) {
            const int i = number - 1;
            BackupChain::WritePoint(folder.file(points_[i].fileName), options_, id_, points_[i], states_[i],
                                    i > 0 ? states_[i - 1] : ChainFiles{});
        }
    }

    QAction* fileMenuAction(const QString& text) const
    {
        for (QAction* menu : window_->menuBar()->actions())
            for (QAction* item : menu->menu()->actions())
                if (item->text().remove(QLatin1Char('&')) == text)
                    return item;
        return nullptr;
    }

    QStandardItemModel* tree() const { return window_->backupSets()->model(); }
    QString text(int row, int column = 0, const QModelIndex& parent = {}) const
    {
        return tree()->index(row, column, parent).data().toString();
    }
    QString summary(const char* caption) const { return window_->summary()->value(QLatin1String(caption))->text(); }
    QString logText() const { return window_->tasks()->log()->toPlainText(); }

    void openFolder(const TempDir& folder)
    {
        window_->openBackupFolderPath(QString::fromStdString(folder.path()));
        ASSERT_TRUE(waitFor([&] { return tree()->rowCount() > 0 && !window_->hasRunningWorker(); })) << logText().toStdString();
    }

    void choose(const QModelIndex& index) { window_->backupSets()->view()->setCurrentIndex(index); }

    TempDir work_;
    BuilderOptions options_;
    ChainIdentity id_;
    ChainFiles states_[3];
    ChainPoint points_[3];
    std::unique_ptr<MainWindow> window_;
    ScriptedDialogs* dialogs_ = nullptr;
};

} // namespace

TEST_F(BackupFolderWindow, ListsTheChainNewestFirstAndShowsThePointChosen)
{
    TempDir folder;
    writePoints(folder, {1, 2, 3});
    WriteWholeFile(folder.file("notes.txt"), PatternData(3000, 9));
    // A file opened alone first: the folder replaces it.
    window_->openBackupPath(QString::fromStdString(folder.file(points_[0].fileName)));
    ASSERT_TRUE(waitFor([&] { return logText().contains("Displayed 1 entries.") && !window_->hasRunningWorker(); }))
        << logText().toStdString();

    QAction* open = fileMenuAction(QStringLiteral("Open Backup Folder\u2026"));
    ASSERT_NE(open, nullptr);
    dialogs_->files = {QString::fromStdString(folder.path())};
    open->trigger();
    ASSERT_TRUE(waitFor([&] { return tree()->rowCount() > 0 && !window_->hasRunningWorker(); })) << logText().toStdString();
    EXPECT_EQ(dialogs_->asked.back(), "Select Backup Folder");
    EXPECT_EQ(window_->folders()->model()->rowCount(), 0) << "the file opened before is closed";
    EXPECT_EQ(summary("File Type:"), "");
    EXPECT_EQ(summary("Current File:").toStdString(), folder.path());
    auto* leftTabs = qobject_cast<QTabWidget*>(window_->backupSets()->view()->parentWidget()->parentWidget());
    ASSERT_NE(leftTabs, nullptr);
    EXPECT_EQ(leftTabs->currentWidget(), window_->backupSets()->view());

    ASSERT_EQ(tree()->rowCount(), 2);
    EXPECT_EQ(text(0), "Chain 1: job \"Nightly & Weekly\", machine lab-pc (Microsoft Windows 11 Pro)");
    const QModelIndex chain = tree()->index(0, 0);
    ASSERT_EQ(tree()->rowCount(chain), 3) << "no missing piece, three points";
    const QStringList expected[3] = {
        {"3", "increment", "2024-09-16 22:00:00", "Job2024-09-16T220000.vib"},
        {"2", "increment", "2024-09-15 22:00:00", "Job2024-09-15T220000.vib"},
        {"1", "full", "2024-09-14 22:00:00", "Job2024-09-14T220000.vbk"},
    };
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(text(row, column, chain), expected[row][column]) << row << "," << column;
    EXPECT_EQ(text(1, 0), BackupSetTreeController::kOtherFilesText);
    ASSERT_EQ(tree()->rowCount(tree()->index(1, 0)), 1);
    EXPECT_TRUE(text(0, 0, tree()->index(1, 0)).startsWith("notes.txt: This is not a Veeam backup file"))
        << text(0, 0, tree()->index(1, 0)).toStdString();

    EXPECT_FALSE(window_->summary()->pointShown());
    choose(tree()->index(1, 2, chain));
    EXPECT_TRUE(window_->summary()->pointShown());
    EXPECT_EQ(summary("Job:"), "Nightly & Weekly");
    EXPECT_EQ(summary("Machine:"), "lab-pc");
    EXPECT_EQ(summary("Operating System:"), "Microsoft Windows 11 Pro");
    EXPECT_EQ(summary("Point:"), "2");
    EXPECT_EQ(summary("Point Type:"), "increment");
    EXPECT_EQ(summary("Created (UTC):"), "2024-09-15 22:00:00");
    EXPECT_EQ(summary("Point File:").toStdString(), folder.file(points_[1].fileName));
    EXPECT_EQ(summary("Files Needed:"), "Job2024-09-14T220000.vbk\nJob2024-09-15T220000.vib");
    EXPECT_EQ(summary("Missing:"), "");
    EXPECT_EQ(summary("Current File:").toStdString(), folder.path()) << "the rows of the opening stay";

    // Under each point the machine's files as they stood: added.txt from point 2 on.
    const QStringList stood[3] = {{"added.txt", "disk.img", "settings.txt", "summary.xml"},
                                  {"added.txt", "disk.img", "settings.txt", "summary.xml"},
                                  {"disk.img", "settings.txt", "summary.xml"}};
    for (int row = 0; row < 3; ++row) {
        const QModelIndex point = tree()->index(row, 0, chain);
        EXPECT_FALSE(window_->backupSets()->view()->isExpanded(point));
        QStringList names;
        for (int file = 0; file < tree()->rowCount(point); ++file)
            names << tree()->index(file, 0, point).data(Qt::AccessibleTextRole).toString();
        names.sort();
        EXPECT_EQ(names, stood[row]) << "point " << text(row, 0, chain).toStdString();
    }
    const QModelIndex pointTwo = tree()->index(1, 0, chain);
    EXPECT_TRUE(text(0, 0, pointTwo).startsWith("added.txt (700 B)") || text(1, 0, pointTwo).startsWith("added.txt (700 B)"));
    choose(tree()->index(0, 0, tree()->index(2, 0, chain)));
    EXPECT_EQ(summary("Point:"), "1") << "a file of a point shows its point";

    choose(chain);
    EXPECT_FALSE(window_->summary()->pointShown());
    EXPECT_EQ(summary("Point:"), "");

    // A single file opens as before, and the folder's tree goes.
    window_->openBackupPath(QString::fromStdString(folder.file(points_[0].fileName)));
    ASSERT_TRUE(waitFor([&] { return window_->folders()->model()->rowCount() > 0 && !window_->hasRunningWorker(); }));
    EXPECT_EQ(tree()->rowCount(), 0);
    EXPECT_EQ(window_->backupSets()->set(), nullptr);
    EXPECT_EQ(leftTabs->currentWidget(), window_->folders()->view());
    EXPECT_EQ(summary("File Type:"), "Veeam Backup File");
}

TEST_F(BackupFolderWindow, ChainsWithPiecesMissingSayWhich)
{
    const struct {
        const char* name;
        std::vector<int> points;
        const char* missing;       // the chain's first row and the summary's missing line at the newest point
        QString newestNeeds;
    } cases[] = {
        {"an increment alone", {2}, "the full backup of this chain, point 1, is not among the files",
         "Job2024-09-15T220000.vib"},
        {"the middle increment gone", {1, 3}, "point 2 of this chain is not among the files",
         "Job2024-09-14T220000.vbk\nJob2024-09-16T220000.vib"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        writePoints(folder, c.points);
        openFolder(folder);
        ASSERT_EQ(tree()->rowCount(), 1) << "no file outside the chain";
        const QModelIndex chain = tree()->index(0, 0);
        ASSERT_EQ(tree()->rowCount(chain), 1 + int(c.points.size()));
        EXPECT_GT(tree()->rowCount(tree()->index(1, 0, chain)), 0) << "the point's own file lists its machine's files";
        EXPECT_EQ(text(0, 0, chain), QStringLiteral("missing: ") + c.missing);
        EXPECT_EQ(text(1, 0, chain).toInt(), c.points.back()) << "the newest point first";
        choose(tree()->index(1, 0, chain));
        EXPECT_EQ(summary("Missing:"), c.missing);
        EXPECT_EQ(summary("Files Needed:"), c.newestNeeds);
    }

    TempDir empty;
    const std::string gone = empty.file("no-such-folder");
    window_->openBackupFolderPath(QString::fromStdString(gone));
    ASSERT_TRUE(waitFor([&] { return logText().contains("Cannot read the backup folder") && !window_->hasRunningWorker(); }));
    EXPECT_TRUE(logText().contains(QString::fromStdString("Cannot read the backup folder " + gone + ": " + gone + ": No such file or directory")))
        << logText().toStdString();
    EXPECT_EQ(tree()->rowCount(), 0);
}

TEST_F(BackupFolderWindow, ADroppedFolderOpensAsABackupFolder)
{
    TempDir folder;
    writePoints(folder, {1});
    window_->show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.path()))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &drop);
    ASSERT_TRUE(waitFor([&] { return tree()->rowCount() > 0 && !window_->hasRunningWorker(); })) << logText().toStdString();
    EXPECT_EQ(text(0, 0, tree()->index(0, 0)), "1");
    EXPECT_EQ(window_->folders()->model()->rowCount(), 0) << "not opened as one file";
}
