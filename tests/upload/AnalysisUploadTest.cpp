// The upload against real servers on 127.0.0.1: the service stand-in's HTTP
// server and its FTP server (pyftpdlib), started and stopped by each test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "AnalysisUpload.h"
#include "CurlTransfer.h"
#include "ExternalTool.h"
#include "LoopbackService.h"
#include "Task.h"
#include "TaskRecorder.h"
#include "TempDir.h"
#include "TestContainers.h"

using namespace orvane::testing;
using orvane::BackupStorage;
using orvane::upload::AnalysisUpload;
using orvane::upload::CurlTransfer;
using orvane::upload::UploadResult;
using orvane::upload::UploadSettings;

namespace {

using Clock = std::chrono::steady_clock;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// True when some file below `folder` (or directly in the working folder) holds `secret`.
bool anyFileHolds(const std::string& folder, const std::string& secret)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path()))
        if (entry.is_regular_file() && entry.file_size() < 10 * 1048576)
            files.push_back(entry.path());
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find(secret) != std::string::npos)
            return true;
    }
    return false;
}

class AnalysisUploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(dir_.file("work"));
        storage_.SetWorkRoot(dir_.file("work"));
    }

    std::string makeBackup(size_t size, uint32_t seed = 7)
    {
        const std::string path = dir_.file("backup.vbk");
        WriteWholeFile(path, PatternData(size, seed));
        return path;
    }
    UploadSettings settings() const
    {
        UploadSettings s;
        s.serviceUrl = service_.ServiceUrl();
        s.ftpUrl = service_.FtpUrl();
        return s;
    }
    UploadResult run(const std::string& backup, TaskRecorder& task)
    {
        AnalysisUpload upload(storage_, settings());
        return upload.Run(backup, task.context);
    }
    // Runs the upload on a thread of its own, as the window's worker does.
    std::future<UploadResult> start(const std::string& backup, TaskRecorder& task)
    {
        return std::async(std::launch::async, [this, backup, &task] { return run(backup, task); });
    }
    void expectNoPasswordIn(const TaskRecorder& task, const UploadResult& result)
    {
        const std::string& password = service_.Password();
        for (const std::string& line : task.lines)
            EXPECT_EQ(line.find(password), std::string::npos) << line;
        EXPECT_EQ(result.reason.find(password), std::string::npos) << result.reason;
        EXPECT_FALSE(anyFileHolds(dir_.path(), password)) << "the password was written to a file";
    }

    // The recorder also tells `watched`, as a window's task is told.
    static void Tee(TaskRecorder& recorder, orvane::Task& watched)
    {
        const auto status = recorder.context.status;
        const auto progress = recorder.context.progress;
        recorder.context.status = [status, &watched](const std::string& text) {
            status(text);
            watched.SetStatus(text);
        };
        recorder.context.progress = [progress, &watched](int percent) {
            progress(percent);
            watched.SetProgress(percent);
        };
    }

    // While the file is sent its task shows "Uploading data ..." and a
    // percentage that grows; a stop ends the upload within seconds, the
    // status says it stopped, and the file is still unregistered.
    void stopDuringTheUpload(bool byStopCommand)
    {
        ServiceOptions options;
        options.ftpBytesPerSecond = 256 * 1024;
        START_SERVICE_OR_SKIP(service_, options);
        const size_t size = 24 * 1048576;   // more than socket buffers hold: minutes at this rate
        const std::string backup = makeBackup(size);
        TaskRecorder task;
        std::atomic<bool> stopCheck{false};
        orvane::Task watched(orvane::Task::Stage::Uploading);   // what the window's task pane reads
        task.context.stopRequested = [&stopCheck, &watched] { return stopCheck.load() || watched.StopRequested(); };
        Tee(task, watched);
        auto running = start(backup, task);

        std::set<int> seen;
        std::string status;
        ASSERT_TRUE(waitUntil([&] {
            if (watched.Status() == "Uploading data ...") {
                status = watched.Status();
                const int percent = watched.Progress();
                if (percent > 0 && percent < 100)
                    seen.insert(percent);
            }
            return seen.size() >= 2;
        }, std::chrono::seconds(60))) << "the progress did not advance";
        EXPECT_EQ(status, "Uploading data ...");

        const auto stoppedAt = Clock::now();
        if (byStopCommand) {
            watched.RequestStop();
        } else {
            stopCheck = true;
        }
        ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the stop did not end the upload";
        EXPECT_LT(Clock::now() - stoppedAt, std::chrono::seconds(10));
        const UploadResult result = running.get();
        EXPECT_EQ(result.outcome, UploadResult::Stopped) << result.reason;
        EXPECT_LT(result.bytesSent, size);
        EXPECT_EQ(watched.Status().rfind("Upload stopped: ", 0), 0u) << watched.Status();
        EXPECT_TRUE(task.ProgressIsMonotone());
        // The bar stays where the upload ended.
        const int last = watched.Progress();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(watched.Progress(), last);
        EXPECT_LT(last, 100);

        EXPECT_GT(service_.EventIndex("GET /service/unregister.php?hash=" + service_.Hash()),
                  service_.EventIndex("LOGIN " + service_.User()));
        for (const std::string& event : service_.Events())
            EXPECT_NE(event.rfind("STORED ", 0), 0u) << "a stopped upload stored the whole file";
        EXPECT_LT(std::filesystem::file_size(service_.FtpFile(result.digest)), size);
    }

    TempDir dir_;
    BackupStorage storage_;
    LoopbackService service_;
};

TEST_F(AnalysisUploadTest, RegistersUploadsUnderTheDigestWithTheHandedOutLoginAndUnregisters)
{
    ServiceOptions options;
    START_SERVICE_OR_SKIP(service_, options);
    const size_t size = 1500000;   // more than the digest covers
    const std::string backup = makeBackup(size);
    const std::string digest = Md5sumOfStart(backup, 1003520);
    ASSERT_EQ(digest.size(), 32u);

    TaskRecorder task;
    const UploadResult result = run(backup, task);
    ASSERT_EQ(result.outcome, UploadResult::Uploaded) << result.reason;
    EXPECT_EQ(result.digest, digest);
    EXPECT_EQ(result.bytesSent, size);
    EXPECT_TRUE(result.unregisterProblem.empty()) << result.unregisterProblem;

    const std::vector<std::string> expected = {
        "GET /service/registerfile.php?hash=" + digest + "&filesize=" + std::to_string(size),
        "GET /service/register.php",
        "LOGIN " + service_.User(),
        "STORED " + digest + " " + std::to_string(size),
        "GET /service/unregister.php?hash=" + service_.Hash(),
    };
    EXPECT_EQ(service_.Events(), expected);
    EXPECT_EQ(ReadWholeFile(service_.FtpFile(digest)), ReadWholeFile(backup));

    EXPECT_EQ(task.statuses, (std::vector<std::string>{"Uploading data ...", "Completed."}));
    EXPECT_TRUE(task.ProgressIsMonotone());
    EXPECT_EQ(task.LastProgress(), 100);
    expectNoPasswordIn(task, result);
}

// The window's stop command ends the upload through its task.
TEST_F(AnalysisUploadTest, ProgressAdvancesAndTheStopCommandEndsTheUpload)
{
    stopDuringTheUpload(true);
}

// The caller's stop check (the command line's Ctrl-C) ends it as well.
TEST_F(AnalysisUploadTest, ProgressAdvancesAndTheStopCheckEndsTheUpload)
{
    stopDuringTheUpload(false);
}

TEST_F(AnalysisUploadTest, AnUnreachableServiceEndsWithAClearMessageAndTheNextUploadWorks)
{
    const std::string backup = makeBackup(5000);
    UploadSettings nowhere;
    nowhere.serviceUrl = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/service/";
    nowhere.ftpUrl = "ftp://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/";
    TaskRecorder task;
    const UploadResult failed = AnalysisUpload(storage_, nowhere).Run(backup, task.context);
    EXPECT_EQ(failed.outcome, UploadResult::Failed);
    EXPECT_NE(failed.reason.find("cannot register"), std::string::npos) << failed.reason;
    EXPECT_NE(failed.reason.find("127.0.0.1"), std::string::npos) << failed.reason;
    EXPECT_TRUE(task.statuses.empty()) << "no upload began";
    EXPECT_FALSE(storage_.IsOpen()) << "nothing was sent, nothing opened";

    ServiceOptions options;
    START_SERVICE_OR_SKIP(service_, options);
    TaskRecorder again;
    const UploadResult result = run(backup, again);
    EXPECT_EQ(result.outcome, UploadResult::Uploaded) << result.reason;
}

// Answers of register.php that give no usable login: the run ends with a
// message naming what is wrong, nothing is uploaded, and a hash that could be
// read is still unregistered (escaped in the address).
TEST_F(AnalysisUploadTest, AnAnswerWithoutAUsableLoginEndsTheUploadWithAClearMessage)
{
    const struct {
        const char* name;
        std::string answer;
        int status;
        const char* reasonHolds;
        const char* unregisters;   // the request's query, or nullptr
    } cases[] = {
        {"no password", R"({"user":"u1","hash":"h1"})", 200, "password", "hash=h1"},
        {"user not quoted", R"({"user":17,"password":"p","hash":"h2"})", 200, "user", "hash=h2"},
        {"hash not closed", R"({"user":"u","password":"p","hash":"h3)", 200, "hash", nullptr},
        {"no values at all", "Service temporarily unavailable", 200, "hash", nullptr},
        {"hash needing escapes", R"({"user":"u","hash":"a&b #c"})", 200, "password", "hash=a%26b%20%23c"},
        {"an HTTP error", R"({"user":"u","password":"p","hash":"h4"})", 500, "500", nullptr},
        {"an answer too long", "{\"user\":\"" + std::string(200000, 'x') + "\"}", 200, "longer than 99999", nullptr},
    };
    const std::string backup = makeBackup(5000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackService service;
        ServiceOptions options;
        options.ftp = false;
        options.answer = c.answer;
        options.credentialsStatus = c.status;
        START_SERVICE_OR_SKIP(service, options);
        UploadSettings s;
        s.serviceUrl = service.ServiceUrl();
        s.ftpUrl = "ftp://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/";
        TaskRecorder task;
        const UploadResult result = AnalysisUpload(storage_, s).Run(backup, task.context);
        EXPECT_EQ(result.outcome, UploadResult::Failed);
        EXPECT_NE(result.reason.find(c.reasonHolds), std::string::npos) << result.reason;
        EXPECT_FALSE(storage_.IsOpen()) << "nothing was uploaded";
        EXPECT_TRUE(task.statuses.empty()) << "no upload began";
        const std::vector<std::string> events = service.Events();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[1], "GET /service/register.php");
        if (c.unregisters) {
            ASSERT_EQ(events.size(), 3u);
            EXPECT_EQ(events[2], std::string("GET /service/unregister.php?") + c.unregisters);
        } else {
            EXPECT_EQ(events.size(), 2u);
        }
    }
}

TEST_F(AnalysisUploadTest, AddressesAreCheckedBeforeAnyRequest)
{
    ServiceOptions options;
    options.ftp = false;
    START_SERVICE_OR_SKIP(service_, options);
    UploadSettings s;
    s.serviceUrl = service_.ServiceUrl();
    for (const char* ftp : {"http://127.0.0.1/", "sftp://127.0.0.1/", "ftp://user:secret@127.0.0.1/"}) {
        s.ftpUrl = ftp;
        TaskRecorder task;
        const UploadResult result = AnalysisUpload(storage_, s).Run(makeBackup(5000), task.context);
        EXPECT_EQ(result.outcome, UploadResult::Failed) << ftp;
        EXPECT_NE(result.reason.find("address refused"), std::string::npos) << result.reason;
        EXPECT_EQ(result.reason.find("secret"), std::string::npos) << result.reason;
    }
    EXPECT_TRUE(service_.Events().empty());
}

// The transfer itself refuses plain text beyond this computer: an IPv4-mapped
// address reaches the loopback stand-in but is not taken for loopback.
TEST_F(AnalysisUploadTest, TheTransferRefusesPlainTextToAnAddressNotTakenForLoopback)
{
    ServiceOptions options;
    options.ftp = false;
    START_SERVICE_OR_SKIP(service_, options);
    const std::string mapped = service_.ServiceUrl().replace(0, std::string("http://127.0.0.1").size(),
                                                             "http://[::ffff:127.0.0.1]");
    CurlTransfer transfer;
    std::string answer;
    EXPECT_NE(transfer.fetchUrl(mapped + "register.php", answer), CURLE_OK);
    EXPECT_NE(transfer.errorText().find("plain text"), std::string::npos) << transfer.errorText();
    EXPECT_TRUE(answer.empty());
    EXPECT_TRUE(service_.Events().empty());
}

// A service whose certificate no authority signed is not talked to.
TEST_F(AnalysisUploadTest, CertificatesAreVerified)
{
    if (!HaveProgram("openssl"))
        GTEST_SKIP() << "openssl is needed to make a certificate";
    const std::string key = dir_.file("key.pem"), cert = dir_.file("cert.pem");
    ASSERT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                          "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"})
                  .status,
              0);
    std::ofstream(dir_.file("both.pem")) << std::ifstream(cert).rdbuf() << std::ifstream(key).rdbuf();
    ServiceOptions options;
    options.ftp = false;
    options.tlsCertificate = dir_.file("both.pem");
    START_SERVICE_OR_SKIP(service_, options);
    ASSERT_EQ(service_.ServiceUrl().rfind("https://127.0.0.1:", 0), 0u);

    CurlTransfer transfer;
    std::string answer;
    EXPECT_EQ(transfer.fetchUrl(service_.ServiceUrl() + "register.php", answer), CURLE_PEER_FAILED_VERIFICATION)
        << transfer.errorText();
    EXPECT_TRUE(answer.empty());
    EXPECT_TRUE(service_.Events().empty()) << "no request went over the unverified connection";
}

TEST_F(AnalysisUploadTest, ALocalFileThatCannotBeReadIsNamedAndNothingIsRequested)
{
    ServiceOptions options;
    options.ftp = false;
    START_SERVICE_OR_SKIP(service_, options);
    TaskRecorder task;
    const UploadResult result = run(dir_.file("absent.vbk"), task);
    EXPECT_EQ(result.outcome, UploadResult::Failed);
    EXPECT_NE(result.reason.find("absent.vbk"), std::string::npos) << result.reason;
    EXPECT_TRUE(service_.Events().empty());

    CurlTransfer transfer;
    const std::string nowhere = "ftp://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/X";
    EXPECT_EQ(transfer.uploadFile(nowhere, dir_.file("absent.vbk"), "u", "p"), CURLE_READ_ERROR);
    EXPECT_NE(transfer.errorText().find("absent.vbk"), std::string::npos) << transfer.errorText();
}

} // namespace
