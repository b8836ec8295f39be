// Both programs as a terminal meets them before any backup: --version and
// --help without a display, and where work folders go when no --work-dir is given.

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "CliRunner.h"
#include "TestContainers.h"

using orvane::testing::ContainerBuilder;
using orvane::testing::TempDir;

namespace {

// Runs `command` with the environment settings `environment` (a prefix for env)
// in the folder `cwd`.
CommandResult RunIn(const TempDir& scratch, const std::string& cwd, const std::string& environment,
                    const std::string& command)
{
    // Builds one shell line: change to cwd, run the command through env with the given settings
    // under a 120-second timeout, and send standard output and error to out.txt and err.txt in
    // scratch. Each call overwrites both files.
    const std::string line = "cd " + quoted(cwd) + " && env " + environment + " timeout 120 " + command + " >"
        + quoted(scratch.file("out.txt")) + " 2>" + quoted(scratch.file("err.txt"));
    CommandResult result;
    const int raw = std::system(line.c_str());
    // status is -1 when the shell did not exit normally, for example when a signal ended it;
    // otherwise it is the exit code.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(scratch.file("out.txt"));
    result.err = slurp(scratch.file("err.txt"));
    return result;
}

// Names in the folder, without . and ... A folder that cannot be opened gives an empty list, so a
// missing folder reads as empty.
std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

// True only for an existing folder.
bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// No display: the programs must answer without one.
const std::string kNoDisplay = "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";

} // namespace

TEST(ProgramDefaults, VersionAndHelpOfBothProgramsNeedNoDisplay)
{
    TempDir scratch;
    struct Case {
        std::string program, argument;
        int status;
        std::vector<std::string> shown;   // each on standard output
    };
    // ORVANE_VERSION must be a string literal, because it is joined to the literal before it at
    // compile time.
    const std::vector<Case> cases = {
        {ORVANE_CLI_PATH, "--version", 0, {"orvane-cli " ORVANE_VERSION}},
        {ORVANE_CLI_PATH, "--help", 0, {"--work-dir", "--trace", "--version", "XDG_CACHE_HOME", "info"}},
        {ORVANE_WINDOW_PATH, "--version", 0, {"orvane " ORVANE_VERSION}},
        {ORVANE_WINDOW_PATH, "--help", 0, {"--work-dir", "--trace", "--version", "FILE", "XDG_CACHE_HOME"}},
    };
    for (const Case& c : cases) {
        // Each program runs with the display settings unset; the exit code and each expected text
        // on standard output are checked.
        const CommandResult r = RunIn(scratch, scratch.path(), kNoDisplay, c.program + " " + c.argument);
        EXPECT_EQ(r.status, c.status) << c.program << " " << c.argument << ": " << r.err;
        for (const std::string& text : c.shown)
            EXPECT_NE(r.out.find(text), std::string::npos) << c.program << " " << c.argument << " lacks " << text << ":\n" << r.out;
    }
    // An unknown option makes the window program exit 1 and name the option on standard error.
    const CommandResult wrong = RunIn(scratch, scratch.path(), kNoDisplay, std::string(ORVANE_WINDOW_PATH) + " --no-such-option");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("no-such-option"), std::string::npos) << wrong.err;
    const CommandResult two = RunIn(scratch, scratch.path(), kNoDisplay, std::string(ORVANE_WINDOW_PATH) + " a.vbk b.vbk");
    EXPECT_EQ(two.status, 1) << "one file at most";
}

TEST(ProgramDefaults, CliWorkFoldersGoToTheUserCacheFolderNotTheCurrentOne)
{
    TempDir scratch;
    ContainerBuilder builder;
    // A small container with one stored file; info on it makes a work folder.
    builder.addFile("notes.txt", 2, orvane::testing::PatternData(300, 3));
    const std::string backup = scratch.file("sample.vbk");
    builder.write(backup);
    const std::string cwd = scratch.file("cwd");
    // An empty current folder, checked after each run to show that nothing is written into it.
    ASSERT_EQ(::mkdir(cwd.c_str(), 0755), 0);

    struct Case {
        std::string environment;
        std::string cache;   // where the work folder must appear
    };
    // With XDG_CACHE_HOME set, the work folder goes under it; with it unset, under HOME/.cache.
    // Each case has its own HOME, so one case's folder cannot be counted in the other.
    const std::vector<Case> cases = {
        {"XDG_CACHE_HOME=" + quoted(scratch.file("xdg")) + " HOME=" + quoted(scratch.file("home1")), scratch.file("xdg/orvane")},
        {"-u XDG_CACHE_HOME HOME=" + quoted(scratch.file("home2")), scratch.file("home2/.cache/orvane")},
    };
    for (const Case& c : cases) {
        const CommandResult r = RunIn(scratch, cwd, c.environment, std::string(ORVANE_CLI_PATH) + " info " + quoted(backup));
        ASSERT_EQ(r.status, 0) << c.environment << ": " << r.err;
        EXPECT_NE(r.out.find("Work folder:           " + c.cache + "/"), std::string::npos) << r.out;
        const std::vector<std::string> made = entriesOf(c.cache);
        // The cache folder is new for each case, so exactly one entry shows that the command made
        // it along with its parents.
        ASSERT_EQ(made.size(), 1u) << c.environment << ": one work folder, made with its parents";
        EXPECT_EQ(made[0].size(), 32u) << "named by the MD5 of the path";
        EXPECT_TRUE(isFolder(c.cache + "/" + made[0]));
        EXPECT_TRUE(entriesOf(cwd).empty()) << "nothing is written into the current folder";
        // Standard error stays empty without --trace.
        EXPECT_EQ(r.err, "") << "no trace unless asked for";
    }

    // --work-dir still chooses.
    const std::string chosen = scratch.file("chosen");
    // This uses the first case's environment, so the cache folder already holds one work folder.
    // With --work-dir the new work folder goes into chosen, and the cache count stays at one.
    const CommandResult r = RunIn(scratch, cwd, cases[0].environment,
                                  std::string(ORVANE_CLI_PATH) + " --work-dir " + quoted(chosen) + " info " + quoted(backup));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entriesOf(chosen).size(), 1u);
    EXPECT_EQ(entriesOf(scratch.file("xdg/orvane")).size(), 1u) << "the cache folder is left alone";
}
