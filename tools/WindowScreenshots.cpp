// orvane-screenshots BACKUP OUTDIR [ROW]: opens a backup in the main window and
// saves a picture of each tab, for looking at the window without clicking
// through it; the blockstore picture previews record ROW (default 0). Then each
// menu as it drops down. A folder for BACKUP is opened as a backup folder: one
// picture of its restore points with point ROW of the first chain (counted from
// the newest) chosen and its files shown.
// Every question is answered Yes (a damaged backup is scanned and rebuilt) and
// every question and message is printed instead of shown.

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>

#include "BackupSetTreeController.h"
#include "BufferDisplayWidget.h"
#include "FolderTreeController.h"
#include "MainWindow.h"
#include "StoreTablesController.h"
#include "ScreenshotSupport.h"
#include "WindowDialogs.h"

namespace {

class AnswerYes : public WindowDialogs {
public:
    QMessageBox::StandardButton ask(QWidget*, QMessageBox::Icon, const QString& title, const QString& text) override
    {
        std::printf("asked: %s | %s -> Yes\n", qPrintable(title), qPrintable(text));
        return QMessageBox::Yes;
    }
    void inform(QWidget*, QMessageBox::Icon, const QString& title, const QString& text) override
    {
        std::printf("told: %s | %s\n", qPrintable(title), qPrintable(text));
    }
};

// The restore points of a backup folder, point `row` of the first chain chosen.
int saveBackupFolder(MainWindow& window, const QString& backup, const QString& folder, int row)
{
    window.openBackupFolderPath(backup);
    QStandardItemModel* tree = window.backupSets()->model();
    if (!waitFor([&] { return !window.hasRunningWorker() && tree->rowCount() > 0; })) {
        std::fprintf(stderr, "the backup folder did not open in time\n");
        return 1;
    }
    const QModelIndex chain = tree->index(0, 0);
    for (int child = 0; child < tree->rowCount(chain); ++child) {
        const QModelIndex index = tree->index(child, 0, chain);
        if (index.data(BackupSetTreeController::kRowKindRole).toInt() == BackupSetTreeController::PointRow && row-- == 0) {
            window.backupSets()->view()->setCurrentIndex(index);
            window.backupSets()->view()->expand(index);
        }
    }
    save(window, folder, "restore-points");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: orvane-screenshots BACKUP OUTDIR [ROW]\n");
        return 2;
    }
    const int row = argc == 4 ? std::atoi(argv[3]) : 0;
    const QString folder = QString::fromLocal8Bit(argv[2]);
    MainWindow window;
    window.setDialogs(std::make_unique<AnswerYes>());
    window.resize(1280, 800);
    window.show();
    if (QFileInfo(QString::fromLocal8Bit(argv[1])).isDir())
        return saveBackupFolder(window, QString::fromLocal8Bit(argv[1]), folder, row);
    window.openBackupPath(QString::fromLocal8Bit(argv[1]));
    if (!waitFor([&] { return !window.hasRunningWorker() && window.folders()->model()->rowCount() > 0; }))
        std::fprintf(stderr, "the backup did not open in time\n");
    save(window, folder, "summary");

    // Open the first folder of the tree, select a block, show each tab.
    for (int row = 0; row < window.folders()->model()->rowCount(); ++row) {
        const QModelIndex index = window.folders()->model()->index(row, 0);
        window.folders()->OpenFolder(index);
    }
    waitFor([&] { return !window.hasRunningWorker(); });
    window.showTab(MainWindow::SlotsTab);
    window.storeTables()->slotsTable()->setCurrentIndex(window.storeTables()->slotsTable()->model()->index(0, 0));
    window.bottomTabs()->setCurrentIndex(1);
    save(window, folder, "slots");
    window.showTab(MainWindow::BlockstoreTab);
    window.storeTables()->blockstoreTable()->setCurrentIndex(window.storeTables()->blockstoreTable()->model()->index(row, 0));
    window.storeTables()->DecompressCurrentBlock(window.storeTables()->blockstoreTable()->currentIndex());
    save(window, folder, "blockstore");
    // Offsets in hexadecimal, the preview scrolled a page and a few bytes selected.
    for (QAction* action : window.storeTables()->blockstoreTable()->actions())
        if (action->isCheckable())
            action->setChecked(true);
    window.storeTables()->blockstoreTable()->setCurrentIndex(window.storeTables()->blockstoreTable()->model()->index(1, 0));
    window.preview()->MoveBuffer(0x100);
    window.preview()->select(0x108, 0x12F);
    save(window, folder, "blockstore-hex");
    window.bottomTabs()->setCurrentIndex(0);
    save(window, folder, "log");
    window.bottomTabs()->setCurrentIndex(2);
    save(window, folder, "datamap");

    // Each menu as it drops down (menu-file.png, ...).
    for (QAction* title : window.menuBar()->actions()) {
        QMenu* menu = title->menu();
        if (!menu)
            continue;
        menu->popup(window.mapToGlobal(window.menuBar()->actionGeometry(title).bottomLeft()));
        const QByteArray name = "menu-" + title->text().remove(QLatin1Char('&')).toLower().toLatin1();
        save(*menu, folder, name.constData());
        menu->hide();
    }
    return 0;
}
