// A backup folder's restore points in the window as a user works with them:
// a point's stored file saved from the "Restore Points" tree gives the bytes
// and the lines `orvane-cli extract --point` gives, holes and damaged blocks
// named; a point's stored disk opens in the explorer and reads as it stood at
// that point. The chain's disks are ext4 file systems made by mke2fs -d.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>
#include <map>

#include "BackupChain.h"
#include "BackupSetTreeController.h"
#include "CliRunner.h"
#include "DiskExplorerWindow.h"
#include "ExplorerSteps.h"
#include "ExtImage.h"
#include "ExtPointChain.h"
#include "FileDisplayModel.h"
#include "FileSystemTabController.h"
#include "MainWindow.h"
#include "NodeTree.h"
#include "ScriptedDialogs.h"
#include "TaskPane.h"
#include "TestContainers.h"

using namespace orvane::testing;

namespace {

std::vector<uint8_t> bytesOf(const std::string& text)
{
    // Each char of the text becomes one byte, with no conversion.
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Newlines are dropped, a trailing newline adds no empty last line, and empty text gives no lines.
// For example, "a\nb\n" and "a\nb" both give {"a","b"}, while "a\n\nb" gives {"a","","b"}.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; from = end + 1, end = text.find('\n', from))
        lines.push_back(text.substr(from, end - from));
    if (from < text.size())
        lines.push_back(text.substr(from));
    return lines;
}

class PointWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without mke2fs the chain's ext4 disks cannot be made. window_ then stays null, so
        // TearDown does nothing.
        if (!ToolAvailable("mke2fs"))
            GTEST_SKIP() << "mke2fs is not installed";
        // Make returns an error text; an empty one means the chain's states and trees are ready.
        ASSERT_EQ(chain_.Make(work_.path()), "");
        window_ = std::make_unique<MainWindow>();
        dialogs_ = ScriptWindow(*window_, work_.file("work"));
    }

    void TearDown() override
    {
        if (!window_)
            return;
        EXPECT_TRUE(waitFor([&] { return !window_->hasRunningWorker(); }));
        // Events posted by finished workers are delivered before the window is destroyed.
        QCoreApplication::sendPostedEvents();
        window_.reset();
    }

    // Writes the points numbered in `numbers` into `folder`.
    std::map<int, BuiltContainer> writePoints(const TempDir& folder, const std::vector<int>& numbers)
    {
        std::map<int, BuiltContainer> built;
        // Point numbers start at 1, so point n's file name is points[n - 1]. Only the listed
        // points land in the folder, and the result is keyed by point number so a test can find a
        // container's blocks.
        for (int number : numbers)
            built[number] = chain_.WritePoint(number, folder.file(chain_.points[number - 1].fileName));
        return built;
    }

    QStandardItemModel* tree() const { return window_->backupSets()->model(); }
    std::string logText() const { return window_->tasks()->log()->toPlainText().toStdString(); }

    bool openFolder(const TempDir& folder)
    {
        window_->openBackupFolderPath(QString::fromStdString(folder.path()));
        return waitFor([&] { return tree()->rowCount() > 0 && !window_->hasRunningWorker(); });
    }

    // The row of machine file `name` under point `number` of the first chain.
    QModelIndex fileRow(int number, const QString& name) const
    {
        // Only the first chain is searched. Points are matched by their displayed number and files
        // by their AccessibleTextRole text. An invalid index comes back when nothing matches.
        const QModelIndex chain = tree()->index(0, 0);
        for (int row = 0; row < tree()->rowCount(chain); ++row) {
            const QModelIndex point = tree()->index(row, 0, chain);
            if (point.data().toString() != QString::number(number))
                continue;
            for (int file = 0; file < tree()->rowCount(point); ++file)
                if (tree()->index(file, 0, point).data(Qt::AccessibleTextRole).toString() == name)
                    return tree()->index(file, 0, point);
        }
        return {};
    }

    // Opens the stored disk of point `number` in an explorer and waits for its chain's lists.
    DiskExplorerWindow* openPointDisk(int number)
    {
        const QModelIndex disk = fileRow(number, QStringLiteral("disk.img"));
        if (!disk.isValid())
            return nullptr;
        // The opened explorer is taken to be the current right-hand tab. If that tab is not an
        // explorer, or its tree never becomes enabled, the helper returns null.
        window_->backupSets()->OpenItem(disk);
        auto* explorer = qobject_cast<DiskExplorerWindow*>(window_->rightTabs()->currentWidget());
        if (!explorer || !waitFor([&] { return !explorer->hasRunningWorker() && explorer->tree()->isEnabled(); }))
            return nullptr;
        return explorer;
    }

    static int rowOf(DiskExplorerWindow* explorer, const std::string& name)
    {
        orvane::NodeEntry entry;
        // entryAt returns false past the last row, which ends the loop; -1 means the name is
        // absent.
        for (int row = 0; explorer->fileModel()->entryAt(row, entry); ++row)
            if (entry.name == name)
                return row;
        return -1;
    }

    TempDir work_;
    ExtPointChain chain_;
    std::unique_ptr<MainWindow> window_;
    ScriptedDialogs* dialogs_ = nullptr;
};

} // namespace

TEST_F(PointWindow, SavesAPointsFileAsTheCommandLineExtractsIt)
{
    // Each case sets the command line's expected exit status and a line of its standard error. A
    // nonzero status goes with a status starting "Completed with warnings".
    const struct {
        const char* name;
        std::vector<int> points;       // the points the folder holds
        bool damageFullSettings;       // the full's first block of settings.txt altered
        int point;
        const char* file;
        int cliStatus;
        const char* status;            // the window's closing status begins so
        const char* said;              // a line of the command line's standard error, also in the log
    } cases[] = {
        {"a disk's blocks from two files", {1, 2, 3}, false, 2, "disk.img", 0, "Completed.", ""},
        {"a file stored whole by an increment", {1, 2, 3}, false, 3, "settings.txt", 0, "Completed.", ""},
        {"the full missing", {2, 3}, false, 3, "disk.img", 3,
         "Completed with warnings: blocks ", "blocks of the range are held by no file of the chain up to the point (blocks "},
        {"a block failing its check", {1}, true, 1, "settings.txt", 2,
         "Completed with warnings: blocks 0 could not be read and are zeros.", "block 0 (bytes 0-65535): "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const std::map<int, BuiltContainer> built = writePoints(folder, c.points);
        if (c.damageFullSettings) {
            // The first block of settings.txt in the full is found through the file's first
            // blockstore index and that block's offset in the container. Six bytes inside it are
            // overwritten so the block fails its check.
            const BuiltFile& settings = built.at(1).files.at(chain_.Stored("settings.txt"));
            const uint64_t data = built.at(1).blockOffsets.at(settings.blockstoreIndices.at(0));
            ContainerBuilder::overwrite(folder.file(chain_.points[0].fileName), data + 14, std::vector<uint8_t>(6, 0xA5));
        }
        ASSERT_TRUE(openFolder(folder)) << logText();
        const QModelIndex row = fileRow(c.point, QString::fromLatin1(c.file));
        ASSERT_TRUE(row.isValid());
        std::unique_ptr<QMenu> menu(window_->backupSets()->makeContextMenu(row));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Save Stored File\u2026"));

        const std::string saved = work_.file(std::string("window-") + c.name);
        dialogs_->files = {QString::fromStdString(saved)};
        // SaveStoredFile is called directly; the scripted file dialog supplies the save path.
        window_->backupSets()->SaveStoredFile(row);
        ASSERT_TRUE(waitFor([&] { return !window_->hasRunningWorker(); }));
        QCoreApplication::sendPostedEvents();
        // Posted events are delivered and the task pane refreshed, so the status label shows how
        // the job ended.
        window_->tasks()->refresh();
        EXPECT_TRUE(window_->tasks()->statusLabel()->text().startsWith(QString::fromLatin1(c.status)))
            << window_->tasks()->statusLabel()->text().toStdString();

        const std::string extracted = work_.file(std::string("cli-") + c.name);
        // The command line extracts the same point and stored file to its own output, which the
        // window's bytes must equal.
        const CommandResult cli = RunCli(work_.path(), {"extract", "--point", std::to_string(c.point), folder.path(),
                                                        chain_.Stored(c.file), "-o", extracted});
        EXPECT_EQ(cli.status, c.cliStatus) << cli.err;
        EXPECT_TRUE(ReadWholeFile(saved) == ReadWholeFile(extracted)) << "the window's bytes are the command line's";
        if (c.cliStatus == 0) {
            // Only a clean extract equals the point's state; with warnings, the missing or damaged
            // blocks are zeros.
            EXPECT_TRUE(ReadWholeFile(saved) == chain_.states[c.point - 1].at(c.file));
        }
        EXPECT_NE(cli.err.find(c.said), std::string::npos) << cli.err;
        // Every line the command line says of the file, the window says too.
        const std::string log = logText();
        const std::string program = "orvane-cli: ";
        for (const std::string& line : linesOf(cli.err))
            EXPECT_NE(log.find(line.substr(line.rfind(program, 0) == 0 ? program.size() : 0)), std::string::npos)
                << line << "\n" << log;
        // The first standard-output line names the extract's output path. It is rewritten to the
        // window's save path and must then appear in the log.
        std::string wrote = linesOf(cli.out).at(0);
        wrote.replace(wrote.find(extracted), extracted.size(), saved);
        EXPECT_NE(log.find(wrote), std::string::npos) << wrote << "\n" << log;
        if (c.cliStatus == 3) {
            EXPECT_TRUE(window_->tasks()->statusLabel()->text().endsWith(
                "are held by no file of the chain up to the point and are zeros."));
        }
    }
}

TEST_F(PointWindow, OpensAPointsDiskInTheExplorerAsItStood)
{
    TempDir folder;
    writePoints(folder, {1, 2, 3});
    ASSERT_TRUE(openFolder(folder)) << logText();
    // The folder's last path component gives the window title, "<folder> — Orvane".
    const QString folderName = QString::fromStdString(folder.path()).section(QLatin1Char('/'), -1);
    EXPECT_EQ(window_->windowTitle(), folderName + QStringLiteral(" \u2014 Orvane"));

    DiskExplorerWindow* second = openPointDisk(2);
    ASSERT_NE(second, nullptr) << logText();
    EXPECT_EQ(window_->rightTabs()->tabText(window_->rightTabs()->currentIndex()), QStringLiteral("disk.img (point 2)"));
    EXPECT_FALSE(second->tabs()->isTabEnabled(1)) << "no one block list to show";
    ASSERT_TRUE(OpenExplorerRoot(second)) << second->log()->toPlainText().toStdString();
    EXPECT_GE(rowOf(second, "new.txt"), 0) << "born at point 2";

    // A file of the disk saved, and checked, as it stood at point 2.
    second->fileTable()->setCurrentIndex(second->fileModel()->index(rowOf(second, "a.txt"), 0));
    const std::string out = work_.file("a.out");
    dialogs_->files = {QString::fromStdString(out)};
    second->fileSystem()->SaveSelectedFile();
    ASSERT_TRUE(SettleExplorer(second));
    // trees is indexed from 0, so trees[1] is point 2's file tree.
    EXPECT_TRUE(ReadWholeFile(out) == bytesOf(chain_.trees[1].at("a.txt")));
    second->fileSystem()->CheckSelectedFile();
    ASSERT_TRUE(SettleExplorer(second));
    // The check summary must report one 4096-byte file and no errors.
    EXPECT_NE(second->log()->toPlainText().toStdString().find("Files: 1\nFolders: 0\nBytes Read: 4096\nDetected Errors: 0"),
              std::string::npos)
        << second->log()->toPlainText().toStdString();

    DiskExplorerWindow* first = openPointDisk(1);
    ASSERT_NE(first, nullptr) << logText();
    ASSERT_TRUE(OpenExplorerRoot(first));
    EXPECT_EQ(rowOf(first, "new.txt"), -1) << "not yet there at point 1";
    EXPECT_GE(rowOf(first, "a.txt"), 0);

    // Another folder closes the point's explorers.
    window_->CloseOpenedFiles();
    // Closing removes every explorer tab, leaving only the tabs before FirstExplorerTab, and
    // resets the title.
    EXPECT_EQ(window_->rightTabs()->count(), int(MainWindow::FirstExplorerTab));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Orvane"));
}

TEST_F(PointWindow, TheFileColumnHoldsTheFileNames)
{
    TempDir folder;
    writePoints(folder, {1, 2, 3});
    // The same folder is opened again at each window size, so the column widths are worked out for
    // each size.
    for (const QSize size : {QSize(1600, 1000), QSize(1024, 700)}) {
        window_->resize(size);
        window_->show();
        ASSERT_TRUE(openFolder(folder)) << logText();
        QTreeView* view = window_->backupSets()->view();
        const QFontMetrics metrics(view->font());
        const QModelIndex chain = tree()->index(0, 0);
        for (int row = 0; row < tree()->rowCount(chain); ++row) {
            const QString name = tree()->index(row, BackupSetTreeController::FileColumn, chain).data().toString();
            // Every point's file name must fit its File column cell in the view's font.
            EXPECT_GE(view->columnWidth(BackupSetTreeController::FileColumn), metrics.horizontalAdvance(name))
                << name.toStdString();
        }
        // The file names are seen beside the points without scrolling sideways.
        const QHeaderView* header = view->header();
        // The right edge of the File column must lie within the viewport, so no sideways scrolling
        // is needed.
        EXPECT_LE(header->sectionViewportPosition(BackupSetTreeController::FileColumn)
                      + view->columnWidth(BackupSetTreeController::FileColumn),
                  view->viewport()->width())
            << size.width() << "x" << size.height();
    }
}
