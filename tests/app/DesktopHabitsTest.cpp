// What a Linux desktop user expects of the main window: a file named on the
// command line or dropped on the window opens, the File menu lists the backups
// opened last, menus answer Alt and the usual shortcuts, the title names the
// open file, the layout and the dialogs' folders outlive the window, work
// folders go to the user's cache folder, and commands not built yet say so.
// Settings and caches live in the scratch home the test main sets up.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSet>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <fstream>

#include "FolderTreeController.h"
#include "MainWindow.h"
#include "TaskPane.h"
#include "StoreTablesController.h"
#include "RecentFiles.h"
#include "ScriptedDialogs.h"
#include "SummaryPanel.h"
#include "TestContainers.h"
#include "UserCacheFolder.h"
#include "WindowCommandLine.h"
#include "WindowSettings.h"

using orvane::testing::ContainerBuilder;
using orvane::testing::PatternData;
using orvane::testing::TempDir;

namespace {

QString withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Every action of the menu bar, submenus included.
QList<QAction*> menuActions(QMenu* menu)
{
    QList<QAction*> all;
    for (QAction* action : menu->actions()) {
        all.append(action);
        if (action->menu())
            all += menuActions(action->menu());
    }
    return all;
}

class DesktopHabits : public ::testing::Test {
protected:
    void SetUp() override
    {
        WindowSettings().clear();
        makeWindow();
    }

    void TearDown() override
    {
        waitFor([&] { return !window_->hasRunningWorker(); });
        window_.reset();
        WindowSettings().clear();
    }

    void makeWindow()
    {
        if (window_)
            waitFor([&] { return !window_->hasRunningWorker(); });
        window_ = std::make_unique<MainWindow>();
        dialogs_ = ScriptWindow(*window_, dir_.file("work"));
    }

    std::string writeSample(const std::string& name = "sample.vbk")
    {
        ContainerBuilder builder;
        builder.addFolder("Config");
        builder.addFile("Config/settings.xml", 3, PatternData(5000, 1));
        builder.addFile("disk0.img", 5, PatternData(2 * 1048576, 2));
        const std::string path = dir_.file(name);
        builder.write(path);
        return path;
    }

    bool opened(const std::string& path)
    {
        return waitFor([&] {
            return window_->tasks()->log()->toPlainText().contains("Displayed 2 entries.") && !window_->hasRunningWorker()
                && window_->summary()->value("Current File:")->text() == QString::fromStdString(path);
        });
    }

    QAction* action(const QString& text) const
    {
        for (QAction* menu : window_->menuBar()->actions())
            for (QAction* item : menuActions(menu->menu()))
                if (withoutMnemonic(item->text()) == text)
                    return item;
        return nullptr;
    }

    QToolButton* toolButton(const QString& tip) const
    {
        for (QToolButton* button : window_->findChildren<QToolButton*>())
            if (button->toolTip() == tip || button->toolTip().startsWith(tip + ":"))
                return button;
        return nullptr;
    }

    TempDir dir_;
    std::unique_ptr<MainWindow> window_;
    ScriptedDialogs* dialogs_ = nullptr;
};

} // namespace

TEST(WindowCommandLineTest, ReadsFileWorkDirAndTrace)
{
    struct Case {
        QStringList arguments;
        bool understood;
        bool textOnly;
        QString file, workDir;
        bool trace;
    };
    const std::vector<Case> cases = {
        {{"orvane"}, true, false, "", "", false},
        {{"orvane", "a.vbk"}, true, false, "a.vbk", "", false},
        {{"orvane", "--work-dir", "/tmp/w", "--trace", "b.vib"}, true, false, "b.vib", "/tmp/w", true},
        {{"orvane", "--help"}, true, true, "", "", false},
        {{"orvane", "--version"}, true, true, "", "", false},
        {{"orvane", "a.vbk", "b.vbk"}, false, false, "", "", false},
        {{"orvane", "--no-such-option"}, false, false, "", "", false},
        {{"orvane", "--work-dir"}, false, false, "", "", false},
    };
    for (const Case& c : cases) {
        WindowCommandLine commandLine;
        const QString shown = c.arguments.join(' ');
        ASSERT_EQ(commandLine.parse(c.arguments), c.understood) << shown.toStdString();
        if (!c.understood) {
            EXPECT_FALSE(commandLine.error().isEmpty()) << shown.toStdString();
            continue;
        }
        EXPECT_EQ(commandLine.asksForTextOnly(), c.textOnly) << shown.toStdString();
        EXPECT_EQ(commandLine.file(), c.file) << shown.toStdString();
        EXPECT_EQ(commandLine.workDir(), c.workDir) << shown.toStdString();
        EXPECT_EQ(commandLine.trace(), c.trace) << shown.toStdString();
    }
}

TEST_F(DesktopHabits, FileOnTheCommandLineOpensWithItsWorkFolderAndTrace)
{
    const std::string path = writeSample();
    const std::string work = dir_.file("chosen work");
    WindowCommandLine commandLine;
    ASSERT_TRUE(commandLine.parse({"orvane", "--work-dir", QString::fromStdString(work), "--trace", QString::fromStdString(path)}));
    commandLine.applyTo(*window_);
    window_->storage().Trace().SetSink([](const std::string&) {});   // the trace is not the test's output
    ASSERT_TRUE(opened(path));
    EXPECT_EQ(window_->windowTitle(), QString::fromUtf8("sample.vbk \u2014 Orvane"));
    EXPECT_EQ(window_->workRoot().toStdString(), work);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(window_->storage().GetWorkFolderPath())).isDir())
        << "the work folder is made under --work-dir";
    EXPECT_TRUE(QFileInfo(QString::fromStdString(work + "/logs")).isDir());
    EXPECT_EQ(window_->storage().Trace().ConsoleSwitch(), 1);
}

TEST_F(DesktopHabits, WorkFoldersGoToTheUserCacheFolderAndTheTraceIsOff)
{
    MainWindow fresh;   // as the program makes it: no work root given
    const std::string cache = orvane::UserCacheFolder::Default();
    EXPECT_EQ(cache, std::string(qgetenv("XDG_CACHE_HOME").constData()) + "/orvane");
    EXPECT_EQ(fresh.workRoot().toStdString(), cache);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(cache + "/logs")).isDir()) << "made when missing";
    EXPECT_FALSE(QFileInfo(QStringLiteral("logs")).exists()) << "nothing in the current folder";
    EXPECT_EQ(fresh.storage().Trace().ConsoleSwitch(), 0) << "no trace unless asked for";

    // The settings choose both.
    {
        WindowSettings settings;
        settings.setValue(WindowSettings::kWorkDir, QString::fromStdString(dir_.file("from settings")));
        settings.setValue(WindowSettings::kTrace, true);
    }
    MainWindow configured;
    EXPECT_EQ(configured.workRoot().toStdString(), dir_.file("from settings"));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(dir_.file("from settings"))).isDir());
    EXPECT_EQ(configured.storage().Trace().ConsoleSwitch(), 1);
    configured.setTrace(false);
    EXPECT_EQ(configured.storage().Trace().ConsoleSwitch(), 0);
}

TEST_F(DesktopHabits, UnwritableWorkFolderLocationIsSaid)
{
    const std::string blocker = dir_.file("a file");
    std::ofstream(blocker) << "x";
    window_->setWorkRoot(QString::fromStdString(blocker + "/work"));
    EXPECT_TRUE(window_->tasks()->log()->toPlainText().contains("Cannot make the work folder location")) << window_->tasks()->log()->toPlainText().toStdString();
}

TEST_F(DesktopHabits, DroppedFileOpens)
{
    const std::string path = writeSample();
    window_->show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    EXPECT_TRUE(enter.isAccepted()) << "a local file is welcome";
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &drop);
    ASSERT_TRUE(opened(path));
    EXPECT_EQ(window_->windowTitle(), QString::fromUtf8("sample.vbk \u2014 Orvane"));

    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    refused.setAccepted(false);
    QApplication::sendEvent(window_.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(DesktopHabits, TitleNamesTheOpenFile)
{
    EXPECT_EQ(window_->windowTitle(), "Orvane");
    const std::string first = writeSample("first.vbk");
    window_->openBackupPath(QString::fromStdString(first));
    ASSERT_TRUE(opened(first));
    EXPECT_EQ(window_->windowTitle(), QString::fromUtf8("first.vbk \u2014 Orvane"));
    const std::string second = writeSample("second.vib");
    window_->openBackupPath(QString::fromStdString(second));
    ASSERT_TRUE(opened(second));
    EXPECT_EQ(window_->windowTitle(), QString::fromUtf8("second.vib \u2014 Orvane"));
}

TEST_F(DesktopHabits, RecentFilesAreNewestFirstBoundedAndForgetMissingFiles)
{
    std::vector<QString> files;
    for (int i = 0; i < RecentFiles::kLimit + 2; ++i) {
        const std::string path = dir_.file("f" + std::to_string(i) + ".vbk");
        std::ofstream(path) << "x";
        files.push_back(QString::fromStdString(path));
        RecentFiles::Add(files.back());
    }
    RecentFiles::Add(files[5]);   // again: moves to the front, once
    QStringList recent = RecentFiles::Existing();
    ASSERT_EQ(recent.size(), RecentFiles::kLimit);
    EXPECT_EQ(recent[0], files[5]);
    EXPECT_EQ(recent[1], files[9]);
    EXPECT_EQ(recent.count(files[5]), 1);
    EXPECT_FALSE(recent.contains(files[0])) << "the oldest fell off";

    std::remove(files[9].toLocal8Bit().constData());
    recent = RecentFiles::Existing();
    EXPECT_EQ(recent.size(), RecentFiles::kLimit - 1);
    EXPECT_FALSE(recent.contains(files[9]));
    EXPECT_EQ(WindowSettings().value("recentFiles").toStringList(), recent) << "the stored list forgets it too";
}

TEST_F(DesktopHabits, OpenRecentListsAndOpensTheBackups)
{
    RecentFiles::Clear();
    window_->refreshRecentMenu();
    ASSERT_EQ(window_->recentMenu()->actions().size(), 1);
    EXPECT_FALSE(window_->recentMenu()->actions()[0]->isEnabled()) << "an empty list says so";

    const std::string first = writeSample("first.vbk");
    const std::string second = writeSample("second.vbk");
    window_->openBackupPath(QString::fromStdString(first));
    ASSERT_TRUE(opened(first));
    window_->openBackupPath(QString::fromStdString(second));
    ASSERT_TRUE(opened(second));

    makeWindow();   // the list outlives the window
    window_->refreshRecentMenu();
    const QList<QAction*> entries = window_->recentMenu()->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->text(), "&1 second.vbk");
    EXPECT_EQ(entries[0]->toolTip().toStdString(), second);
    EXPECT_EQ(entries[1]->text(), "&2 first.vbk");
    entries[1]->trigger();
    ASSERT_TRUE(opened(first));
}

TEST_F(DesktopHabits, MenusHaveMnemonicsAndTheUsualShortcuts)
{
    QSet<QChar> titles;
    for (QAction* menu : window_->menuBar()->actions()) {
        const QString title = menu->text();
        const int amp = title.indexOf('&');
        ASSERT_GE(amp, 0) << title.toStdString();
        EXPECT_FALSE(titles.contains(title[amp + 1].toLower())) << "menu mnemonics differ: " << title.toStdString();
        titles.insert(title[amp + 1].toLower());
        // Within each menu, every item has a letter of its own.
        std::function<void(QMenu*)> check = [&](QMenu* m) {
            QSet<QChar> letters;
            for (QAction* item : m->actions()) {
                if (item->isSeparator() || m == window_->recentMenu())
                    continue;
                const int at = item->text().indexOf('&');
                ASSERT_GE(at, 0) << item->text().toStdString();
                EXPECT_FALSE(letters.contains(item->text()[at + 1].toLower())) << item->text().toStdString();
                letters.insert(item->text()[at + 1].toLower());
                if (item->menu())
                    check(item->menu());
            }
        };
        check(menu->menu());
    }
    ASSERT_NE(action("Open Veeam Backup File"), nullptr);
    EXPECT_EQ(action("Open Veeam Backup File")->shortcut(), QKeySequence("Ctrl+O"));
    ASSERT_NE(action("Quit"), nullptr);
    EXPECT_EQ(action("Quit")->shortcut(), QKeySequence("Ctrl+Q"));

    const std::string path = writeSample();
    dialogs_->files = {QString::fromStdString(path)};
    action("Open Veeam Backup File")->trigger();
    ASSERT_TRUE(opened(path));
    window_->show();
    ASSERT_TRUE(window_->isVisible());
    action("Quit")->trigger();
    EXPECT_FALSE(window_->isVisible()) << "Quit closes the window";
}

TEST_F(DesktopHabits, CommandsNotBuiltYetAreDisabledAndSaySo)
{
    for (const char* text : {"Open Slots File", "On Line Help", "Remote Assistance"}) {
        QAction* item = action(text);
        ASSERT_NE(item, nullptr) << text;
        EXPECT_FALSE(item->isEnabled()) << text;
        EXPECT_TRUE(item->toolTip().startsWith("Not available yet")) << text;
        EXPECT_EQ(item->statusTip(), item->toolTip()) << text;
    }
    QToolButton* options = toolButton("Options");
    ASSERT_NE(options, nullptr);
    EXPECT_FALSE(options->isEnabled());
    EXPECT_TRUE(options->toolTip().contains("not available yet"));
    QToolButton* cloud = toolButton("Cloud Evaluation");
    ASSERT_NE(cloud, nullptr);
    EXPECT_TRUE(cloud->isEnabled());

    // With the address set, the help opens.
    WindowSettings().setValue(WindowSettings::kHelpUrl, "https://help.invalid/orvane");
    makeWindow();
    EXPECT_TRUE(action("On Line Help")->isEnabled());
    EXPECT_FALSE(action("Remote Assistance")->isEnabled());
}

TEST_F(DesktopHabits, DumpCurrentBlockWithoutARowSaysSo)
{
    window_->storeTables()->DumpCurrentBlock();
    ASSERT_EQ(dialogs_->asked.size(), 1u);
    EXPECT_TRUE(dialogs_->asked[0].startsWith("Dump Current Block | No block is selected")) << dialogs_->asked[0].toStdString();
    EXPECT_EQ(dialogs_->icons[0], QMessageBox::Information);
}

TEST_F(DesktopHabits, SaveOffersTheStoredFileNameAndRemembersTheFolder)
{
    const std::string path = writeSample();
    window_->openBackupPath(QString::fromStdString(path));
    ASSERT_TRUE(opened(path));
    QStandardItem* config = window_->folders()->model()->findItems("Config").value(0);
    ASSERT_NE(config, nullptr);
    window_->folders()->OpenFolder(config->index());
    ASSERT_TRUE(waitFor([&] { return config->rowCount() == 1 && !window_->hasRunningWorker(); }));
    const QModelIndex settingsXml = config->child(0)->index();

    const std::string saved = dir_.file("saved here");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(saved)));
    dialogs_->files = {QString::fromStdString(saved + "/copy.xml")};
    window_->folders()->SaveStoredFile(settingsXml);
    ASSERT_EQ(dialogs_->startedIn.size(), 1u);
    EXPECT_EQ(QFileInfo(dialogs_->startedIn[0]).fileName(), "settings.xml") << "the stored file's own name";
    ASSERT_TRUE(waitFor([&] { return !window_->hasRunningWorker(); }));

    makeWindow();   // the folder outlives the window
    window_->folders()->SaveStoredFile(QModelIndex());   // no item: no dialog
    EXPECT_TRUE(dialogs_->startedIn.empty());
    window_->openBackupPath(QString::fromStdString(path));
    ASSERT_TRUE(opened(path));
    QStandardItem* again = window_->folders()->model()->findItems("Config").value(0);
    window_->folders()->OpenFolder(again->index());
    ASSERT_TRUE(waitFor([&] { return again->rowCount() == 1 && !window_->hasRunningWorker(); }));
    window_->folders()->SaveStoredFile(again->child(0)->index());
    ASSERT_EQ(dialogs_->startedIn.size(), 1u);
    EXPECT_EQ(dialogs_->startedIn[0].toStdString(), saved + "/settings.xml");
}

TEST_F(DesktopHabits, OpenDialogStartsWhereTheLastBackupWasChosenAndOffersBackupsFirst)
{
    const std::string path = writeSample();
    dialogs_->files = {QString::fromStdString(path)};
    window_->OpenBackupFile();
    ASSERT_TRUE(opened(path));
    dialogs_->files = {""};
    window_->OpenBackupFile();
    ASSERT_EQ(dialogs_->startedIn.size(), 2u);
    EXPECT_EQ(QDir(dialogs_->startedIn[0]).absolutePath(), QDir::currentPath()) << "nothing remembered: the current folder";
    EXPECT_EQ(dialogs_->startedIn[1].toStdString(), dir_.path());
    EXPECT_EQ(dialogs_->filters[1], "Veeam backups (*.vbk *.vib *.vbm);;All files (*)");
}

TEST_F(DesktopHabits, LayoutIsRememberedBetweenRuns)
{
    const std::string path = writeSample();
    window_->resize(1000, 700);
    window_->show();
    QSplitter* panes = window_->findChild<QSplitter*>("PanesSplitter");
    ASSERT_NE(panes, nullptr);
    panes->setSizes({333, 600});
    const QList<int> paneSizes = panes->sizes();
    window_->openBackupPath(QString::fromStdString(path));
    ASSERT_TRUE(opened(path));
    ASSERT_TRUE(waitFor([&] { return window_->storeTables()->blockstoreTable()->model()->columnCount() > 2; }));
    window_->showTab(MainWindow::BlockstoreTab);
    ASSERT_TRUE(waitFor([&] { return window_->storeTables()->blockstoreTable()->isVisible(); }));
    window_->storeTables()->blockstoreTable()->horizontalHeader()->resizeSection(1, 171);
    window_->close();   // a close saves the layout

    makeWindow();
    ASSERT_TRUE(window_->restoreLayout());
    window_->show();
    QApplication::processEvents();
    EXPECT_EQ(window_->size(), QSize(1000, 700));
    EXPECT_EQ(window_->findChild<QSplitter*>("PanesSplitter")->sizes(), paneSizes);
    window_->openBackupPath(QString::fromStdString(path));
    ASSERT_TRUE(opened(path));
    ASSERT_TRUE(waitFor([&] { return window_->storeTables()->blockstoreTable()->model()->columnCount() > 2; }));
    EXPECT_EQ(window_->storeTables()->blockstoreTable()->horizontalHeader()->sectionSize(1), 171) << "laid on the new table's model";

    // A width dragged now holds for the next backup's table too.
    window_->showTab(MainWindow::BlockstoreTab);
    window_->storeTables()->blockstoreTable()->horizontalHeader()->resizeSection(2, 143);
    const std::string other = writeSample("other.vbk");
    window_->openBackupPath(QString::fromStdString(other));
    ASSERT_TRUE(opened(other));
    ASSERT_TRUE(waitFor([&] { return window_->storeTables()->blockstoreTable()->model()->rowCount() > 0; }));
    EXPECT_EQ(window_->storeTables()->blockstoreTable()->horizontalHeader()->sectionSize(1), 171);
    EXPECT_EQ(window_->storeTables()->blockstoreTable()->horizontalHeader()->sectionSize(2), 143);
}
