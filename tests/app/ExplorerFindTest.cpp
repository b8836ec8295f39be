// The explorer's Find and Export Listing as a user drives them, on a local
// ext4 disk made by mke2fs -d and sfdisk and a bare NTFS volume made by
// mkntfs and ntfs-3g: a wildcard search lists the expected names, activating
// a result opens its folder in the tree and selects it, and the exported CSV
// is byte for byte what `orvane-cli disk ls --csv` writes. Offscreen.

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTextEdit>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <fstream>
#include <regex>
#include <sys/stat.h>

#include "CliRunner.h"
#include "DiskExplorerWindow.h"
#include "ExplorerSteps.h"
#include "ExplorerTabsController.h"
#include "ExtImage.h"
#include "FindController.h"
#include "ListingExportController.h"
#include "MainWindow.h"
#include "NtfsImage.h"
#include "PartitionedImage.h"
#include "TestContainers.h"

using orvane::testing::TempDir;

namespace {

// Bytes in one MiB (1024 × 1024); the partitioned disk below is 16 of these.
constexpr uint64_t kMiB = 1048576;

// Exactly one field is set: on success `image` holds the disk's path and `skip` is empty,
// otherwise `image` is empty and `skip` is the reason that each test passes to GTEST_SKIP.
struct Disk {
    std::string image;
    std::string skip;       // why the disk could not be made
};

// An ext4 partition at LBA 2048 of a DOS-partitioned disk.
Disk MakeExtDisk(const TempDir& dir)
{
    // A missing tool makes the test skip instead of fail, since nothing here can build the disk
    // without both.
    if (!orvane::testing::ToolAvailable("mke2fs") || !orvane::testing::ToolAvailable("sfdisk"))
        return {"", "mke2fs or sfdisk is missing"};
    // The host folder that mke2fs -d copies into the file system; WriteTreeFile makes the folders
    // on each path.
    const std::string tree = dir.file("tree");
    orvane::testing::WriteTreeFile(tree + "/etc/hostname", "explorer\n");
    // 5000 bytes, so the Find size column and the exported CSV can be checked against an exact
    // figure.
    orvane::testing::WriteTreeFile(tree + "/home/user/notes.txt", std::string(5000, 'n'));
    // "notes.txt", "Notes-2.TXT" and "NOTES.old" differ only in case and suffix, so one lower-case
    // wildcard matching all three shows that Find ignores case on ext4.
    orvane::testing::WriteTreeFile(tree + "/home/user/Notes-2.TXT", "second\n");
    // A comma and double quotes in one name force the CSV writer to quote the field and double the
    // quotes; the export test looks for that exact row.
    orvane::testing::WriteTreeFile(tree + "/home/other/read me, \"now\".md", "quoted\n");
    orvane::testing::WriteTreeFile(tree + "/docs/NOTES.old", "old\n");
    const std::string ext = dir.file("ext.img");
    orvane::testing::ExtImageOptions options;
    options.size = "8M";
    // MakeExtImage returns an empty string on success and an error message otherwise, which
    // becomes the skip reason.
    const std::string made = orvane::testing::MakeExtImage(tree, ext, options);
    if (!made.empty())
        return {"", made};
    const std::string disk = dir.file("disk.img");
    // One Linux (type 83) partition from sector 2048 for 16384 sectors: 16384 × 512 = 8 MiB,
    // exactly the 8M ext image, inside a 16 MiB disk.
    if (!orvane::testing::MakePartitionedImage(disk, 16 * kMiB, "label: dos\nstart=2048, size=16384, type=83\n"))
        return {"", "sfdisk failed"};
    // bs=512 with seek=2048 writes the ext image from byte 1048576, where the partition starts;
    // conv=notrunc keeps the partition table and the rest of the disk.
    if (orvane::testing::RunShell("dd if=" + ext + " of=" + disk + " bs=512 seek=2048 conv=notrunc status=none") != 0)
        return {"", "dd failed"};
    return {disk, ""};
}

// A bare NTFS volume, its tree written through ntfs-3g.
Disk MakeNtfsDisk(const TempDir& dir)
{
    // NtfsToolsMissing returns an empty string when the NTFS tools are present, otherwise the text
    // of the skip reason.
    const std::string missing = orvane::testing::NtfsToolsMissing();
    if (!missing.empty())
        return {"", missing};
    // The volume is made and mounted in the constructor; any failure is reported only through
    // error(), checked next.
    orvane::testing::NtfsImage ntfs(dir.file("ntfs.img"), dir.file("mnt"), 16);
    if (!ntfs.error().empty())
        return {"", ntfs.error()};
    ::mkdir(ntfs.at("docs").c_str(), 0755);
    ::mkdir(ntfs.at("docs/deep").c_str(), 0755);
    // Each file holds its own path as content. "Notes.txt" and "notes-3.txt" match NOTES*.TXT in
    // another case; "notes.md" fails on the suffix and "other.bin" fails on the name.
    for (const char* name : {"docs/Notes.txt", "docs/deep/notes-3.txt", "notes.md", "other.bin"})
        std::ofstream(ntfs.at(name)) << name;
    // The image path is only returned after a successful unmount, so the explorer never opens a
    // volume that ntfs-3g still holds mounted.
    if (!ntfs.unmount())
        return {"", ntfs.error()};
    return {ntfs.image(), ""};
}

class ExplorerFind : public ::testing::Test {
protected:
    // A new MainWindow for each test; ScriptWindow gives back the scripted dialogs, whose `files`
    // list answers the window's file dialogs in place of a user.
    void SetUp() override
    {
        window_ = std::make_unique<MainWindow>();
        dialogs_ = ScriptWindow(*window_, dir_.path());
    }
    void TearDown() override
    {
        // Waiting for every worker before the window goes means no read still running can refer to
        // the destroyed window.
        EXPECT_TRUE(waitFor([&] { return !window_->hasRunningWorker(); }));
        // Queued signals from workers that have just finished are delivered while the window still
        // exists, not after reset().
        QCoreApplication::sendPostedEvents();
        window_.reset();
    }

    // Answers the file dialog with `image`, opens it, and returns the new tab only when it is a
    // DiskExplorerWindow whose first partition's root folder was listed; otherwise returns null,
    // which the tests assert against.
    DiskExplorerWindow* openImage(const std::string& image)
    {
        dialogs_->files = {QString::fromStdString(image)};
        window_->explorers()->openVirtualDiskFile();
        auto* explorer = qobject_cast<DiskExplorerWindow*>(window_->rightTabs()->currentWidget());
        return explorer && OpenExplorerRoot(explorer) ? explorer : nullptr;
    }

    // Sorted so the comparison does not depend on the order in which the search found its matches.
    static QStringList foundPaths(DiskExplorerWindow* explorer)
    {
        QStringList paths;
        QTreeWidget* results = explorer->finder()->results();
        for (int row = 0; row < results->topLevelItemCount(); ++row)
            paths << results->topLevelItem(row)->text(FindController::PathColumn);
        paths.sort();
        return paths;
    }

    // Runs Find for `pattern` from the find window and waits for its results.
    static bool find(DiskExplorerWindow* explorer, const QString& pattern)
    {
        FindController* finder = explorer->finder();
        finder->patternEdit()->setText(pattern);
        finder->find();
        // False when the search or the explorer's reads do not finish within waitFor's limit, so
        // the calling ASSERT stops the test.
        return waitFor([&] { return !finder->searching(); }) && SettleExplorer(explorer);
    }

    // Activates the result whose path is `path`; the folder read it starts has arrived.
    static bool activate(DiskExplorerWindow* explorer, const QString& path)
    {
        QTreeWidget* results = explorer->finder()->results();
        for (int row = 0; row < results->topLevelItemCount(); ++row)
            if (results->topLevelItem(row)->text(FindController::PathColumn) == path) {
                explorer->finder()->activate(row);
                return SettleExplorer(explorer);
            }
        return false;
    }

    // Column 0 of the table's current row holds the entry's name, whichever column is current.
    static QString selectedName(DiskExplorerWindow* explorer)
    {
        return explorer->fileTable()->currentIndex().siblingAtColumn(0).data().toString();
    }

    // The names of the tree's folders from below the partition down to the current one.
    static QStringList treeTrail(DiskExplorerWindow* explorer)
    {
        QStringList trail;
        // The loop stops once `i` has no grandparent, which leaves out the partition item and the
        // disk item. For /home/user the current item is "user", then "home", then the partition,
        // which ends the loop, so the trail is ["home", "user"].
        for (QModelIndex i = explorer->tree()->currentIndex(); i.parent().isValid() && i.parent().parent().isValid();
             i = i.parent())
            trail.prepend(i.data().toString());
        return trail;
    }

    // Answers the save dialog with a file under the temp folder, triggers the export, waits for
    // the current explorer's workers and returns the file's bytes, so a CSV can be compared byte
    // for byte with the command line's output.
    std::string exportWith(QAction* action, const std::string& name)
    {
        const std::string path = dir_.file(name);
        dialogs_->files = {QString::fromStdString(path)};
        action->trigger();
        auto* explorer = qobject_cast<DiskExplorerWindow*>(window_->rightTabs()->currentWidget());
        EXPECT_TRUE(SettleExplorer(explorer));
        return slurp(path);
    }

    // Holds the images, the CLI's working folder and every exported file for one test.
    TempDir dir_;
    std::unique_ptr<MainWindow> window_;
    // Set in SetUp from ScriptWindow; tests fill its `files` before each action that opens a file
    // dialog.
    ScriptedDialogs* dialogs_ = nullptr;
};

} // namespace

TEST_F(ExplorerFind, FindsNamesByWildcardOnExt4AndOpensTheFolderOfAResult)
{
    const Disk disk = MakeExtDisk(dir_);
    if (!disk.skip.empty())
        GTEST_SKIP() << disk.skip;
    DiskExplorerWindow* explorer = openImage(disk.image);
    ASSERT_NE(explorer, nullptr);

    // Ctrl+F is the explorer's and opens the find window.
    QAction* findAction = nullptr;
    // The action is found by the platform's standard Find key sequence, not by its text; if
    // several actions share it, the last one wins.
    for (QAction* action : explorer->actions())
        if (action->shortcut() == QKeySequence(QKeySequence::Find))
            findAction = action;
    ASSERT_NE(findAction, nullptr);
    findAction->trigger();
    EXPECT_TRUE(explorer->finder()->dialog()->isVisible());

    // The three matches differ in case and suffix, so "notes*" matches the start of the name
    // without regard to case, and "*" covers any tail, including one with a dot.
    ASSERT_TRUE(find(explorer, "notes*"));
    EXPECT_EQ(foundPaths(explorer), QStringList({"/docs/NOTES.old", "/home/user/Notes-2.TXT", "/home/user/notes.txt"}));
    // Only the start is compared, because the rest of the summary can vary from run to run; on
    // failure the full text is printed.
    EXPECT_TRUE(explorer->finder()->summaryLabel()->text().startsWith("3 matches in "))
        << explorer->finder()->summaryLabel()->text().toStdString();
    const QTreeWidget* results = explorer->finder()->results();
    for (int row = 0; row < results->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = results->topLevelItem(row);
        if (item->text(FindController::PathColumn) == "/home/user/notes.txt") {
            // The find window shows the exact byte count, "5000", not a figure in units.
            EXPECT_EQ(item->text(FindController::SizeColumn), "5000");
        }
        // Every row's modified time must be an ISO 8601 UTC timestamp with seconds and a trailing
        // Z.
        EXPECT_TRUE(std::regex_match(item->text(FindController::ModifiedColumn).toStdString(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    }

    // A result deep in folders never opened: its folders join the tree, the table lists its folder.
    ASSERT_TRUE(activate(explorer, "/home/user/notes.txt"));
    // Only "home" and "user" sit between the partition and the selected folder, so the tree gained
    // exactly those two items.
    EXPECT_EQ(treeTrail(explorer), QStringList({"home", "user"}));
    EXPECT_EQ(selectedName(explorer), "notes.txt");
    // The folder revealed lists its siblings in the tree once it is read itself.
    ASSERT_TRUE(activate(explorer, "/docs/NOTES.old"));
    EXPECT_EQ(selectedName(explorer), "NOTES.old");
    QStandardItem* partition = explorer->diskItem()->child(0);
    QStringList top;
    for (int row = 0; row < partition->rowCount(); ++row)
        top << partition->child(row)->text();
    // Counting each name exactly once shows that reading the root after a reveal added no second
    // "home" or "docs" item.
    EXPECT_EQ(top.count("home"), 1) << top.join(",").toStdString();
    EXPECT_EQ(top.count("docs"), 1) << top.join(",").toStdString();

    // Folders match too; a pattern of no match says so.
    ASSERT_TRUE(find(explorer, "?ser"));
    EXPECT_EQ(foundPaths(explorer), QStringList({"/home/user"}));
    ASSERT_TRUE(activate(explorer, "/home/user"));
    EXPECT_EQ(selectedName(explorer), "user");
    // No entry has the suffix ".none", so the search completes with an empty list instead of
    // failing.
    ASSERT_TRUE(find(explorer, "*.none"));
    EXPECT_EQ(explorer->finder()->results()->topLevelItemCount(), 0);
    EXPECT_TRUE(explorer->finder()->summaryLabel()->text().startsWith("0 matches"));
}

TEST_F(ExplorerFind, FindsNamesOnNtfsInAnyCase)
{
    const Disk disk = MakeNtfsDisk(dir_);
    if (!disk.skip.empty())
        GTEST_SKIP() << disk.skip;
    DiskExplorerWindow* explorer = openImage(disk.image);
    ASSERT_NE(explorer, nullptr);
    // An upper-case pattern matches lower- and mixed-case NTFS names; "notes.md" is left out by
    // its suffix and "other.bin" by its name.
    ASSERT_TRUE(find(explorer, "NOTES*.TXT"));
    EXPECT_EQ(foundPaths(explorer), QStringList({"/docs/Notes.txt", "/docs/deep/notes-3.txt"}));
    ASSERT_TRUE(activate(explorer, "/docs/deep/notes-3.txt"));
    // The deeper file opens two levels of folders, neither of which had been read.
    EXPECT_EQ(treeTrail(explorer), QStringList({"docs", "deep"}));
    EXPECT_EQ(selectedName(explorer), "notes-3.txt");
}

TEST_F(ExplorerFind, FindNeedsAPartitionOpened)
{
    const Disk disk = MakeExtDisk(dir_);
    if (!disk.skip.empty())
        GTEST_SKIP() << disk.skip;
    // The disk is opened without OpenExplorerRoot, so no partition is open when Find runs.
    dialogs_->files = {QString::fromStdString(disk.image)};
    window_->explorers()->openVirtualDiskFile();
    auto* explorer = qobject_cast<DiskExplorerWindow*>(window_->rightTabs()->currentWidget());
    ASSERT_NE(explorer, nullptr);
    explorer->finder()->patternEdit()->setText("*");
    explorer->finder()->find();
    // The search never starts: searching() is already false right after find(), without any wait.
    EXPECT_FALSE(explorer->finder()->searching());
    EXPECT_TRUE(explorer->finder()->summaryLabel()->text().startsWith("Open a partition first"));
}

TEST_F(ExplorerFind, ExportsTheFolderAndThePartitionAsTheCommandLineListsThem)
{
    const Disk disk = MakeExtDisk(dir_);
    if (!disk.skip.empty())
        GTEST_SKIP() << disk.skip;
    DiskExplorerWindow* explorer = openImage(disk.image);
    ASSERT_NE(explorer, nullptr);
    ListingExportController* exporter = explorer->listingExport();

    // The root folder is the one shown right after openImage, so the folder export matches the
    // command line's listing of partition 0 without a path.
    const std::string root = exportWith(exporter->folderAction(), "root.csv");
    // RunCli runs the command-line tool in the temp folder; status 0 means it listed the
    // partition, and its stdout is the CSV to compare.
    const CommandResult rootCli = RunCli(dir_.path(), {"disk", "ls", "--image", disk.image, "--partition", "0", "--csv"});
    ASSERT_EQ(rootCli.status, 0) << rootCli.err;
    EXPECT_EQ(root, rootCli.out);
    // rfind(…, 0) returns 0 only when the header is at the very start of the file; CRLF ends every
    // line.
    EXPECT_EQ(root.rfind("File Name,File Size,Created,Last Edit,Last Access,Type\r\n", 0), 0u) << root;

    // The partition export walks every folder, so it corresponds to the command line's --recursive
    // listing.
    const std::string whole = exportWith(exporter->partitionAction(), "partition.csv");
    const CommandResult wholeCli =
        RunCli(dir_.path(), {"disk", "ls", "--image", disk.image, "--partition", "0", "--recursive", "--csv"});
    ASSERT_EQ(wholeCli.status, 0) << wholeCli.err;
    EXPECT_EQ(whole, wholeCli.out);
    // In the recursive export a row carries its path without a leading slash, the exact size,
    // three timestamps (Created, Last Edit, Last Access) and the type "file", each line ending in
    // CRLF.
    EXPECT_TRUE(std::regex_search(whole, std::regex("\r\nhome/user/notes\\.txt,5000,(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ,){3}file\r\n")))
        << whole;
    // The name is wrapped in quotes and each inner quote is doubled; 7 is the byte length of
    // "quoted\n".
    EXPECT_NE(whole.find("\r\n\"home/other/read me, \"\"now\"\".md\",7,"), std::string::npos) << whole;
    // A folder's row has an empty size field right after its name.
    EXPECT_NE(whole.find("\r\nhome/user,,"), std::string::npos) << "a folder has no size";
    EXPECT_TRUE(explorer->log()->toPlainText().contains("Listing exported to")) << explorer->log()->toPlainText().toStdString();

    // The folder shown is exported with names as the table shows them.
    ASSERT_TRUE(find(explorer, "notes.txt"));
    // Activating the result makes /home/user the shown folder, the one the next folder export
    // lists.
    ASSERT_TRUE(activate(explorer, "/home/user/notes.txt"));
    const std::string user = exportWith(exporter->folderAction(), "user.csv");
    const CommandResult userCli =
        RunCli(dir_.path(), {"disk", "ls", "--image", disk.image, "--partition", "0", "home/user", "--csv"});
    EXPECT_EQ(user, userCli.out);
    // Rows of a subfolder carry bare names such as "notes.txt", not "home/user/notes.txt".
    EXPECT_NE(user.find("\r\nnotes.txt,5000,"), std::string::npos) << user;

    // A file dialog cancelled writes nothing.
    dialogs_->files = {QString()};
    exporter->folderAction()->trigger();
    // No export is started, so exporting() is already false with nothing to wait for.
    EXPECT_FALSE(exporter->exporting());
}
