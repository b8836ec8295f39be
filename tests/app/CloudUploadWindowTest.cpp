// "Cloud Evaluation" in the main window, offscreen, against the analysis
// service stand-in on 127.0.0.1: the two boxes, the progress while the task
// state is 5, the stop, and the box when no backup is open.

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTextEdit>
#include <cstdlib>
#include <set>

#include "LoopbackService.h"
#include "CloudUploadController.h"
#include "MainWindow.h"
#include "ScriptedDialogs.h"
#include "TaskPane.h"
#include "TestContainers.h"

using namespace orvane::testing;

namespace {

const QString kTitle = "File Cloud Upload Service | ";
const QString kPatience = "File Cloud Upload Service | Cloud Upload could take Time.\nPlease be patient.";

class CloudUploadWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_ = std::make_unique<MainWindow>();
        dialogs_ = ScriptWindow(*window_, dir_.path());
    }
    void TearDown() override
    {
        waitFor([&] { return !window_->hasRunningWorker(); }, 60000);
        window_.reset();
        ::unsetenv("ORVANE_SERVICE_URL");
        ::unsetenv("ORVANE_FTP_URL");
    }

    // A damaged backup: bytes without a container structure. The window opens
    // it (the metadata question is answered No) and can submit it.
    std::string openDamagedBackup(size_t size)
    {
        const std::string path = dir_.file("damaged.vbk");
        WriteWholeFile(path, PatternData(size, 5));
        dialogs_->answers = {false};
        window_->openBackupPath(QString::fromStdString(path));
        EXPECT_TRUE(waitFor([&] { return logHas("Volume Error Bad Snapshot Data") && !window_->hasRunningWorker(); }))
            << logText().toStdString();
        waitFor([&] { return !dialogs_->asked.empty(); });
        dialogs_->asked.clear();
        return path;
    }
    void pointAt(const LoopbackService& service)
    {
        ::setenv("ORVANE_SERVICE_URL", service.ServiceUrl().c_str(), 1);
        ::setenv("ORVANE_FTP_URL", service.FtpUrl().c_str(), 1);
    }
    QString logText() const { return window_->tasks()->log()->toPlainText(); }
    bool logHas(const QString& text) const { return logText().contains(text); }

    TempDir dir_;
    std::unique_ptr<MainWindow> window_;
    ScriptedDialogs* dialogs_ = nullptr;
    LoopbackService service_;
};

TEST_F(CloudUploadWindow, WithNoBackupOpenSaysSoAndStartsNothing)
{
    window_->cloudUpload()->CloudUpload();
    ASSERT_EQ(dialogs_->asked.size(), 1u);
    EXPECT_TRUE(dialogs_->asked[0].startsWith("File Cloud Upload Service | No backup file is open."))
        << dialogs_->asked[0].toStdString();
    EXPECT_FALSE(window_->hasRunningWorker());
    EXPECT_FALSE(logHas("Starting Data Upload ..."));
}

TEST_F(CloudUploadWindow, AnsweringNoStartsNothingAndLogsNothing)
{
    openDamagedBackup(5000);
    // An address may carry a login: the question names the server only.
    ::setenv("ORVANE_FTP_URL", "ftp://someone:secret@files.example.net:2121/in/", 1);
    const QString before = logText();
    dialogs_->answers = {false};
    window_->cloudUpload()->CloudUpload();
    ASSERT_EQ(dialogs_->asked.size(), 1u);
    // What leaves the machine, how much, and where to, before anything is sent.
    const QString asked = dialogs_->asked[0];
    EXPECT_TRUE(asked.startsWith(kTitle + "Send the backup file damaged.vbk (5000 bytes, ")) << asked.toStdString();
    EXPECT_TRUE(asked.contains("the file server files.example.net:2121 and registered with the analysis service "
                               "orvane.example.org"))
        << asked.toStdString();
    EXPECT_FALSE(asked.contains("secret")) << asked.toStdString();
    EXPECT_EQ(logText(), before);
    EXPECT_FALSE(window_->hasRunningWorker());
}

TEST_F(CloudUploadWindow, UploadsTheOpenBackupAndSaysSo)
{
    ServiceOptions options;
    START_SERVICE_OR_SKIP(service_, options);
    pointAt(service_);
    const std::string backup = openDamagedBackup(300000);
    dialogs_->answers = {true};
    window_->cloudUpload()->CloudUpload();
    const QString question = kTitle + CloudUploadController::Question(QString::fromStdString(backup), 300000);
    EXPECT_EQ(dialogs_->asked, (std::vector<QString>{question, kPatience}));
    EXPECT_TRUE(question.contains("file server 127.0.0.1:")) << question.toStdString();
    EXPECT_TRUE(logHas("Starting Data Upload ..."));
    ASSERT_TRUE(waitFor([&] { return logHas("Upload completed:") && !window_->hasRunningWorker(); }, 60000))
        << logText().toStdString();
    window_->tasks()->refresh();
    EXPECT_EQ(window_->tasks()->statusLabel()->text(), "Completed.");
    EXPECT_EQ(window_->tasks()->progressBar()->value(), 100);
    const std::string digest = Md5sumOfStart(backup, 1003520);
    EXPECT_EQ(ReadWholeFile(service_.FtpFile(digest)), ReadWholeFile(backup));
    EXPECT_FALSE(logHas(QString::fromStdString(service_.Password())));
}

TEST_F(CloudUploadWindow, ShowsProgressWhileUploadingAndTheStopInterruptsIt)
{
    ServiceOptions options;
    options.ftpBytesPerSecond = 256 * 1024;
    START_SERVICE_OR_SKIP(service_, options);
    pointAt(service_);
    const size_t size = 24 * 1048576;
    openDamagedBackup(size);
    dialogs_->answers = {true};
    window_->cloudUpload()->CloudUpload();

    std::set<int> seen;
    QString status;
    ASSERT_TRUE(waitFor([&] {
        const std::shared_ptr<orvane::Task> task = window_->tasks()->holdingTask();
        if (!task || task->CurrentStage() != orvane::Task::Stage::Uploading)
            return false;
        window_->tasks()->refresh();
        status = window_->tasks()->statusLabel()->text();
        const int percent = window_->tasks()->progressBar()->value();
        if (percent > 0 && percent < 100)
            seen.insert(percent);
        return seen.size() >= 2;
    }, 60000)) << "the progress bar did not advance";
    EXPECT_EQ(status, "Uploading data ...");

    window_->StopProcess();
    EXPECT_TRUE(logHas("Upload Interrupted."));
    ASSERT_TRUE(waitFor([&] { return logHas("Upload stopped") && !window_->hasRunningWorker(); }, 20000))
        << "the stop did not end the upload: " << logText().toStdString();
    EXPECT_FALSE(window_->tasks()->taskRuns());
    window_->tasks()->refresh();
    // A stopped upload is not called complete.
    EXPECT_TRUE(window_->tasks()->statusLabel()->text().startsWith("Upload stopped: ")) << window_->tasks()->statusLabel()->text().toStdString();
    const int last = window_->tasks()->progressBar()->value();
    EXPECT_LT(last, 100);
    waitFor([] { return false; }, 300);
    window_->tasks()->refresh();
    EXPECT_EQ(window_->tasks()->progressBar()->value(), last);
    EXPECT_GT(service_.EventIndex("GET /service/unregister.php?hash=" + service_.Hash()),
              service_.EventIndex("LOGIN " + service_.User()));
}

} // namespace
