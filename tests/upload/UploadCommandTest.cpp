// orvane-cli upload against the service stand-in on 127.0.0.1: the addresses
// come from ORVANE_SERVICE_URL and ORVANE_FTP_URL; 0 only for a complete upload.

#include <gtest/gtest.h>

#include <cstdlib>

#include "CliRunner.h"
#include "ExternalTool.h"
#include "LoopbackService.h"
#include "TempDir.h"
#include "TestContainers.h"

using namespace orvane::testing;

namespace {

// Each test gets its own TempDir and LoopbackService. TearDown clears both address variables
// because setenv changes the whole process environment, and a URL left behind by one test would
// otherwise reach the next one's command.
class UploadCommand : public ::testing::Test {
protected:
    void TearDown() override
    {
        ::unsetenv("ORVANE_SERVICE_URL");
        ::unsetenv("ORVANE_FTP_URL");
    }
    // Each call writes size bytes of PatternData, seeded 11, to the same backup.vbk path, so a
    // second call replaces the first file.
    std::string makeBackup(size_t size)
    {
        const std::string path = dir_.file("backup.vbk");
        WriteWholeFile(path, PatternData(size, 11));
        return path;
    }
    // The last argument of 1 makes setenv overwrite earlier values, so a test can point the
    // command at a new service after an earlier run.
    void pointAt(const LoopbackService& service)
    {
        ::setenv("ORVANE_SERVICE_URL", service.ServiceUrl().c_str(), 1);
        ::setenv("ORVANE_FTP_URL", service.FtpUrl().c_str(), 1);
    }

    TempDir dir_;
    LoopbackService service_;
};

TEST_F(UploadCommand, UploadsTheBackupAndExitsWithZero)
{
    ServiceOptions options;
    START_SERVICE_OR_SKIP(service_, options);
    pointAt(service_);
    const std::string backup = makeBackup(70000);
    // At 70000 bytes, which is under the 1003520-byte limit on the digest, the digest covers the
    // whole backup.
    const std::string digest = Md5sumOfStart(backup, 70000);

    const CommandResult run = RunCli(dir_.path(), {"upload", backup});
    EXPECT_EQ(run.status, 0) << run.err;
    // The command must name the digest it uploaded under, the stored FTP file must match the
    // backup byte for byte, and the service password must appear on neither stream.
    EXPECT_NE(run.out.find("as " + digest), std::string::npos) << run.out;
    EXPECT_EQ(ReadWholeFile(service_.FtpFile(digest)), ReadWholeFile(backup));
    EXPECT_EQ(run.out.find(service_.Password()), std::string::npos);
    EXPECT_EQ(run.err.find(service_.Password()), std::string::npos);
}

TEST_F(UploadCommand, ABadAnswerOrAnUnreachableServiceExitsWithOneAndSaysWhy)
{
    const std::string backup = makeBackup(5000);
    ::setenv("ORVANE_SERVICE_URL", ("http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/service/").c_str(), 1);
    ::setenv("ORVANE_FTP_URL", ("ftp://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/").c_str(), 1);
    // Both addresses use loopback ports that nothing listens on, so registration cannot reach any
    // service.
    const CommandResult unreachable = RunCli(dir_.path(), {"upload", backup});
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_NE(unreachable.err.find("cannot register"), std::string::npos) << unreachable.err;

    ServiceOptions options;
    // The service runs without FTP and answers with JSON that has no password field, so the
    // failure must mention "password".
    options.ftp = false;
    options.answer = R"({"user":"u","hash":"h"})";
    START_SERVICE_OR_SKIP(service_, options);
    ::setenv("ORVANE_SERVICE_URL", service_.ServiceUrl().c_str(), 1);
    const CommandResult malformed = RunCli(dir_.path(), {"upload", backup});
    EXPECT_EQ(malformed.status, 1);
    EXPECT_NE(malformed.err.find("password"), std::string::npos) << malformed.err;

    ::setenv("ORVANE_SERVICE_URL", "http://orvane.example.org/service/", 1);
    const CommandResult plain = RunCli(dir_.path(), {"upload", backup});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("plain text"), std::string::npos) << plain.err;
}

// Ctrl-C while the file is sent: the upload ends, the file is unregistered,
// and the command exits with the stopped status.
TEST_F(UploadCommand, InterruptStopsTheUpload)
{
    if (!orvane::testing::HaveProgram("timeout"))
        GTEST_SKIP() << "timeout (coreutils) is needed to interrupt the command";
    ServiceOptions options;
    // At 256 KiB/s, a 24 MiB backup needs about 96 s to send (24·1048576 / 262144), so the SIGINT
    // sent after 3 s lands mid-transfer.
    options.ftpBytesPerSecond = 256 * 1024;
    START_SERVICE_OR_SKIP(service_, options);
    pointAt(service_);
    const std::string backup = makeBackup(24 * 1048576);
    // timeout sends SIGINT after 3 s and kills the command 60 s after that if it is still running.
    // --preserve-status makes timeout exit with the command's own status instead of 124. Both
    // streams go to files so the error text can be read afterwards.
    const std::string command = "timeout -s INT -k 60 --preserve-status 3 " + std::string(ORVANE_CLI_PATH)
                                + " --work-dir " + quoted(dir_.file("work")) + " upload " + quoted(backup) + " >"
                                + quoted(dir_.file("out.txt")) + " 2>" + quoted(dir_.file("err.txt"));
    // std::system returns a wait status; WIFEXITED requires a normal exit rather than death by a
    // signal.
    const int raw = std::system(command.c_str());
    const std::string err = slurp(dir_.file("err.txt"));
    ASSERT_TRUE(WIFEXITED(raw)) << err;
    EXPECT_EQ(WEXITSTATUS(raw), 130) << err;
    EXPECT_NE(err.find("stopped"), std::string::npos) << err;
    // The unregister request must come after the FTP login, so unregistering happened once sending
    // had begun.
    EXPECT_GT(service_.EventIndex("GET /service/unregister.php?hash=" + service_.Hash()),
              service_.EventIndex("LOGIN " + service_.User()));
}

} // namespace
