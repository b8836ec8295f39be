// "Mount…" in the window: a built backup mounted from the folder tree's
// stored disk, from the File menu and from a restore point of a backup
// folder, read through the mount byte for byte, unmounted with "Unmount",
// refused with the mount's own line where the folder is not empty, and
// unmounted when the window closes. Skipped where FUSE cannot be used.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QTreeView>
#include <filesystem>
#include <memory>

#include "BackupChain.h"
#include "BackupSetTreeController.h"
#include "ExtImage.h"
#include "FolderTreeController.h"
#include "MainWindow.h"
#include "TaskPane.h"
#include "MountController.h"
#include "MountProcess.h"
#include "ScriptedDialogs.h"
#include "TestContainers.h"

using namespace orvane::testing;

namespace {

// Timeout in milliseconds given to waitFor wherever a mount or unmount is awaited. The calls that
// pass no timeout use waitFor's own default.
constexpr int kMountWaitMs = 30000;

// The '&' mnemonic markers are stripped before comparing, so an action shown as "&Mount…" matches
// "Mount…". The first match wins, and nullptr comes back when no action matches.
QAction* actionNamed(const QList<QAction*>& actions, const QString& text)
{
    for (QAction* action : actions)
        if (action->text().remove(QLatin1Char('&')) == text)
            return action;
    return nullptr;
}

class MountWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // FuseUnavailable gives an empty string when FUSE can be used and a reason otherwise. On a
        // skip, window_ is never made, so TearDown returns at once.
        skip_ = FuseUnavailable();
        if (!skip_.empty())
            GTEST_SKIP() << skip_;
        window_ = std::make_unique<MainWindow>();
        // The tests set dialogs_->files before each action that asks for a folder, and afterwards
        // read the boxes shown from asked and icons.
        dialogs_ = ScriptWindow(*window_, work_.path());
        // Mounts are made by running the built command-line program, whose own error line later
        // shows up in the error box.
        window_->mounts()->setProgram(QStringLiteral(ORVANE_CLI_PATH));
        point_ = work_.file("mnt");
        // The mount point is created empty here; the test for a folder that is not empty uses a
        // different folder.
        std::filesystem::create_directory(point_);
    }
    void TearDown() override
    {
        if (!window_)
            return;
        // Background work is allowed to finish first. Then everything still mounted is unmounted,
        // so a failed assertion does not leave a FUSE mount under the temporary folder.
        waitFor([&] { return !window_->hasRunningWorker(); });
        window_->mounts()->unmountAll();
        // The mount process's output in the log is checked for a sanitizer report while the
        // window, and so the log, still exists.
        EXPECT_FALSE(MountProcess::HasSanitizerReport(logText().toStdString())) << logText().toStdString();
        window_.reset();
    }

    QString logText() const { return window_->tasks()->log()->toPlainText(); }
    QAction* fileMenuAction(const QString& text) const
    {
        // The first action of the menu bar is taken as the File menu, and its submenu is searched.
        return actionNamed(window_->menuBar()->actions().front()->menu()->actions(), text);
    }
    bool mountedAt(const std::string& point) const
    {
        // Mounting runs in the background, so the controller's list of mount points is polled
        // until it holds the point or kMountWaitMs passes.
        return waitFor([&] { return window_->mounts()->mountPoints().contains(QString::fromStdString(point)); },
                       kMountWaitMs);
    }

    TempDir work_;
    std::string skip_, point_;
    std::unique_ptr<MainWindow> window_;
    ScriptedDialogs* dialogs_ = nullptr;
};

} // namespace

TEST_F(MountWindow, AStoredDiskIsMountedFromTheTreeReadUnmountedAndAFullFolderRefused)
{
    // The disk's size is not a whole number of mebibytes, so its final partial stretch is also
    // read back through the mount.
    const std::vector<uint8_t> disk = PatternData(3 * 1024 * 1024 + 512, 4);
    const std::vector<uint8_t> notes = PatternData(70000, 5);
    const std::string diskFile = work_.file("disk.raw");
    WriteWholeFile(diskFile, disk);
    ContainerBuilder builder;
    builder.addImageFile("disk0.img", diskFile);
    builder.addFile("notes.bin", 3, notes);
    const std::string container = work_.file("backup.vbk");
    builder.write(container);
    window_->openBackupPath(QString::fromStdString(container));
    // The log line "Displayed" together with no running worker marks the backup as loaded and the
    // folder tree as filled.
    ASSERT_TRUE(waitFor([&] { return logText().contains("Displayed") && !window_->hasRunningWorker(); }))
        << logText().toStdString();

    QStandardItemModel* tree = window_->folders()->model();
    QModelIndex diskItem;
    // Only top-level rows are scanned; if several contain disk0.img, the last one is kept.
    for (int row = 0; row < tree->rowCount(); ++row)
        if (tree->index(row, 0).data().toString().contains(QLatin1String("disk0.img")))
            diskItem = tree->index(row, 0);
    ASSERT_TRUE(diskItem.isValid());
    std::unique_ptr<QMenu> menu(window_->folders()->makeContextMenu(diskItem));
    ASSERT_TRUE(menu);
    QAction* mount = actionNamed(menu->actions(), QStringLiteral("Mount\u2026"));
    ASSERT_NE(mount, nullptr);
    dialogs_->files = {QString::fromStdString(point_)};
    mount->trigger();
    ASSERT_TRUE(mountedAt(point_)) << logText().toStdString();
    EXPECT_TRUE(IsOrvaneMount(point_));
    const QString point = QString::fromStdString(point_);
    EXPECT_TRUE(logText().contains(QStringLiteral("Mounted backup.vbk at ") + point)) << logText().toStdString();
    EXPECT_TRUE(logText().contains(point + QStringLiteral("/disk0.img"))) << "the disk's place in the mount";
    // The status label can only be visible once the window is shown, so a hidden window passes
    // this check.
    EXPECT_TRUE(window_->mountStatus()->isVisible() || !window_->isVisible());
    EXPECT_TRUE(window_->mountStatus()->text().contains(point));
    // Both the image and the plain file are read through the mount and compared byte for byte with
    // what went into the container.
    EXPECT_EQ(ReadWholeFile(point_ + "/disk0.img"), disk);
    EXPECT_EQ(ReadWholeFile(point_ + "/notes.bin"), notes);

    // A folder that is not empty: the mount's own line in a box, nothing mounted.
    const std::string full = work_.file("full");
    WriteTreeFile(full + "/x.txt", "x");
    dialogs_->files = {QString::fromStdString(full)};
    fileMenuAction(QStringLiteral("Mount\u2026"))->trigger();
    // A refused mount adds no mount point, so the test waits for the controller to go idle
    // instead.
    ASSERT_TRUE(waitFor([&] { return !window_->mounts()->busy(); }, kMountWaitMs));
    ASSERT_FALSE(dialogs_->asked.empty());
    // The expected text is the box title joined to the program's error line, which is passed on
    // unchanged.
    EXPECT_EQ(dialogs_->asked.back().toStdString(),
              "Mount Error | orvane-cli: " + full + ": is not an empty folder; mount on an empty folder");
    EXPECT_EQ(dialogs_->icons.back(), QMessageBox::Critical);
    // The refused attempt leaves the first mount as the only one.
    EXPECT_EQ(window_->mounts()->mountPoints(), QStringList{point});

    // "Unmount" lists the mount; choosing it ends it.
    emit window_->unmountMenu()->aboutToShow();
    QAction* unmount = actionNamed(window_->unmountMenu()->actions(), QStringLiteral("1 ") + point);
    ASSERT_NE(unmount, nullptr);
    unmount->trigger();
    ASSERT_TRUE(waitFor([&] { return window_->mounts()->mountPoints().isEmpty(); }, kMountWaitMs));
    EXPECT_FALSE(IsOrvaneMount(point_));
    EXPECT_TRUE(logText().contains(QStringLiteral("Unmounted ") + point));
    EXPECT_TRUE(window_->mountStatus()->isHidden());

    // Mounted again from the File menu, then the window closes: the mount goes with it.
    dialogs_->files = {QString::fromStdString(point_)};
    fileMenuAction(QStringLiteral("Mount\u2026"))->trigger();
    ASSERT_TRUE(mountedAt(point_)) << logText().toStdString();
    // Closing unmounts before returning: the mount is checked right away, with no wait.
    window_->close();
    EXPECT_FALSE(IsOrvaneMount(point_)) << "closing the window unmounts";
    EXPECT_TRUE(window_->mounts()->mountPoints().isEmpty());
}

// A restore point of a backup folder, mounted from its row: its files as they
// stood at that point.
TEST_F(MountWindow, ARestorePointIsMountedFromItsRow)
{
    BuilderOptions options;
    options.blockSize = 0x10000;
    options.headerBlockSize = 0x10000;
    ChainIdentity id;
    const std::vector<uint8_t> first = PatternData(4 * 0x10000, 1);
    std::vector<uint8_t> second = first;
    // The two states differ by one byte inside their second 0x10000-byte block, so point 2 differs
    // from point 1 in a single block.
    second[0x10000 + 5] ^= 0x5a;
    const ChainFiles states[2] = {{{"disk.img", first}}, {{"disk.img", second}}};
    const char* names[2] = {"Job2024-09-14T220000.vbk", "Job2024-09-15T220000.vib"};
    TempDir folder;
    for (int i = 0; i < 2; ++i) {
        // Only the first point is written as the full. Each later point is given the previous
        // state as well as its own.
        const ChainPoint at{uint64_t(i + 1), i == 0, names[i], "09/1" + std::to_string(4 + i) + "/2024 22:00:00", false};
        BackupChain::WritePoint(folder.file(names[i]), options, id, at, states[i], i > 0 ? states[i - 1] : ChainFiles{});
    }
    window_->openBackupFolderPath(QString::fromStdString(folder.path()));
    QStandardItemModel* points = window_->backupSets()->model();
    ASSERT_TRUE(waitFor([&] { return points->rowCount() > 0 && !window_->hasRunningWorker(); })) << logText().toStdString();

    // Under the chain, newest first: the first row is point 2.
    const QModelIndex chain = points->index(0, 0);
    QModelIndex newest;
    // Rows under the chain can be of other kinds, so kRowKindRole picks out the first PointRow,
    // which is the newest point.
    for (int row = 0; row < points->rowCount(chain) && !newest.isValid(); ++row)
        if (points->index(row, 0, chain).data(BackupSetTreeController::kRowKindRole).toInt()
            == BackupSetTreeController::PointRow)
            newest = points->index(row, 0, chain);
    ASSERT_TRUE(newest.isValid());
    std::unique_ptr<QMenu> menu(window_->backupSets()->makeContextMenu(newest));
    ASSERT_TRUE(menu);
    dialogs_->files = {QString::fromStdString(point_)};
    actionNamed(menu->actions(), QStringLiteral("Mount\u2026"))->trigger();
    ASSERT_TRUE(mountedAt(point_)) << logText().toStdString();
    EXPECT_TRUE(logText().contains(QStringLiteral("Mounted point 2 (") + QLatin1String(names[1])))
        << logText().toStdString();
    // PathOf gives the place of the stored disk inside the mount for this chain identity; it must
    // read as point 2's state.
    EXPECT_EQ(ReadWholeFile(point_ + "/" + BackupChain::PathOf(id, "disk.img")), second);
    window_->mounts()->unmountAll();
    EXPECT_FALSE(IsOrvaneMount(point_));
}
