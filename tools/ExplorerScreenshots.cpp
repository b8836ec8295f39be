// orvane-explorer-screenshots OUTDIR (BACKUP STORED-PATH | --image IMAGE):
// opens a stored disk of a backup (its slash-separated path from the root) or
// a local disk image in an explorer tab, lists the first partition's root,
// opens its first folder, and saves pictures of the tab: for looking at the
// explorer without clicking through it. Questions are answered Yes, messages
// printed instead of shown, and saves go to OUTDIR.

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <cstdio>

#include "BlockListController.h"
#include "FileDisplayModel.h"
#include "FileSystemTabController.h"
#include "FolderTreeController.h"
#include "MainWindow.h"
#include "ExplorerTabsController.h"
#include "ScreenshotSupport.h"
#include "WindowDialogs.h"
#include "DiskExplorerWindow.h"

namespace {

// Stands in for the window's dialogs: every question gets Yes, every message goes to standard
// output, and file and folder choices resolve inside the given folder without asking anyone.
class AnswerYes : public WindowDialogs {
public:
    explicit AnswerYes(QString folder) : folder_(std::move(folder)) {}
    QMessageBox::StandardButton ask(QWidget*, QMessageBox::Icon, const QString& title, const QString& text) override
    {
        std::printf("asked: %s | %s -> Yes\n", qPrintable(title), qPrintable(text));
        return QMessageBox::Yes;
    }
    void inform(QWidget*, QMessageBox::Icon, const QString& title, const QString& text) override
    {
        std::printf("told: %s | %s\n", qPrintable(title), qPrintable(text));
    }
    // Every call returns the same path, so a later save replaces an earlier saved.bin.
    QString saveFile(QWidget*, const QString&, const QString&) override { return folder_ + "/saved.bin"; }
    QString chooseFolder(QWidget*, const QString&, const QString&) override { return folder_; }

private:
    QString folder_;
};

// Searches the direct children of parent, or the model's top-level rows when parent is null, and
// returns the first whose text or accessible text equals name; null when none matches.
QStandardItem* childNamed(QStandardItemModel* model, QStandardItem* parent, const QString& name)
{
    const int rows = parent ? parent->rowCount() : model->rowCount();
    for (int row = 0; row < rows; ++row) {
        QStandardItem* child = parent ? parent->child(row) : model->item(row);
        // Items show "name (size)"; their accessible text is the bare name.
        if (child && (child->text() == name || child->data(Qt::AccessibleTextRole).toString() == name))
            return child;
    }
    return nullptr;
}

// Returns null when the folder tree gets no rows within the wait's default limit or a path part is
// not found; otherwise the current right-hand tab, which is null unless it is a disk explorer.
DiskExplorerWindow* openStored(MainWindow& window, const QString& backup, const QString& path)
{
    window.openBackupPath(backup);
    if (!waitFor([&] { return !window.hasRunningWorker() && window.folders()->model()->rowCount() > 0; }))
        return nullptr;
    QStandardItem* item = nullptr;
    // Empty parts are skipped, so "/a//b" walks a then b, each looked up under the item found
    // before it.
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        item = childNamed(window.folders()->model(), item, part);
        if (!item)
            return nullptr;
        window.folders()->OpenFolder(item->index());
        // The wait's result is ignored; the pause after it gives the opened folder's children time
        // to appear before the next part is looked up.
        waitFor([&] { return !window.hasRunningWorker(); });
        settle(1000);
    }
    return qobject_cast<DiskExplorerWindow*>(window.rightTabs()->currentWidget());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Exit code 2 is a usage error, 1 a disk that did not open, 0 success.
    if (argc != 4) {
        std::fprintf(stderr, "usage: orvane-explorer-screenshots OUTDIR (BACKUP STORED-PATH | --image IMAGE)\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    MainWindow window;
    window.setDialogs(std::make_unique<AnswerYes>(folder));
    window.resize(1280, 800);
    window.show();
    const QString first = QString::fromLocal8Bit(argv[2]);
    // Only the exact word --image as the second argument selects a local image; anything else is
    // taken as a backup path.
    DiskExplorerWindow* explorer = first == QLatin1String("--image")
        ? window.explorers()->openVirtualDiskPath(QString::fromLocal8Bit(argv[3]))
        : openStored(window, first, QString::fromLocal8Bit(argv[3]));
    if (!explorer) {
        std::fprintf(stderr, "the disk did not open\n");
        return 1;
    }
    waitFor([&] { return !explorer->hasRunningWorker() && explorer->tree()->isEnabled(); });
    save(window, folder, "explorer-opened", 1000);

    // Opening the disk item lists its partitions; only when it has any is the first one opened, so
    // the root picture may show just the disk.
    explorer->fileSystem()->OpenFileSystemTree(explorer->diskItem()->index());
    waitFor([&] { return !explorer->hasRunningWorker(); });
    settle(1000);
    if (explorer->diskItem()->rowCount() > 0) {
        explorer->fileSystem()->OpenFileSystemTree(explorer->diskItem()->child(0)->index());
        waitFor([&] { return !explorer->hasRunningWorker(); });
    }
    save(window, folder, "explorer-root", 1000);

    // The first file of the root selected, then its first folder opened from the table.
    FileDisplayModel* model = explorer->fileModel();
    orvane::NodeEntry entry;
    // entryAt returns false past the last row, which ends the loop; with no plain file nothing is
    // saved and the picture is still taken.
    for (int row = 0; model->entryAt(row, entry); ++row)
        if (!entry.isFolder) {
            explorer->fileTable()->setCurrentIndex(model->index(row, 0));
            explorer->fileSystem()->SaveSelectedFile();
            waitFor([&] { return !explorer->hasRunningWorker(); });
            break;
        }
    save(window, folder, "explorer-saved", 1000);
    for (int row = 0; model->entryAt(row, entry); ++row)
        if (entry.isFolder && entry.name != "." && entry.name != ".." && entry.name[0] != '$') {
            explorer->fileSystem()->OpenFolderFromTable(model->index(row, 0));
            waitFor([&] { return !explorer->hasRunningWorker(); });
            break;
        }
    save(window, folder, "explorer-folder", 1000);

    // The second tab; a block is shown only when its table has a row to select.
    explorer->tabs()->setCurrentIndex(1);
    if (explorer->allocationTable()->model()->rowCount() > 0) {
        explorer->allocationTable()->setCurrentIndex(explorer->allocationTable()->model()->index(0, 0));
        explorer->blockList()->ShowSelectedBlock();
    }
    save(window, folder, "explorer-allocation", 1000);
    return 0;
}
