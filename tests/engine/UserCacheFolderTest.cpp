// Where work folders go without a choice, and the trace's silence by default.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "EngineTrace.h"
#include "TempDir.h"
#include "UserCacheFolder.h"

using orvane::EngineTrace;
using orvane::UserCacheFolder;

// For takes the two variables as raw strings, and null means unset, so the cases can cover unset,
// empty and relative values without touching the real environment.
TEST(UserCacheFolderTest, FollowsXdgCacheHomeThenHomeNeverTheCurrentFolder)
{
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // Read down the table: an absolute cache home wins and loses a trailing slash; an empty, unset
    // or relative one falls back to HOME/.cache. When HOME is also unset or relative, the answer
    // is the fixed folder under /tmp, never a relative path.
    const Case cases[] = {
        {"/x/cache", "/home/u", "/x/cache/orvane"},
        {"/x/cache/", "/home/u", "/x/cache/orvane"},
        {"", "/home/u", "/home/u/.cache/orvane"},
        {nullptr, "/home/u/", "/home/u/.cache/orvane"},
        {"relative/cache", "/home/u", "/home/u/.cache/orvane"},   // not absolute: ignored
        {nullptr, nullptr, "/tmp/orvane-cache"},
        {"rel", "rel", "/tmp/orvane-cache"},
    };
    // Null is printed as "(unset)" so a failing case shows which inputs it had.
    for (const Case& c : cases)
        EXPECT_EQ(UserCacheFolder::For(c.xdg, c.home), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
}

TEST(UserCacheFolderTest, MakeCreatesParentsAndRefusesAFile)
{
    orvane::testing::TempDir dir;
    const std::string nested = dir.file("a/b/c");
    ASSERT_TRUE(UserCacheFolder::Make(nested));
    // A second call on a folder that already exists must still succeed.
    ASSERT_TRUE(UserCacheFolder::Make(nested)) << "an existing folder is fine";
    struct stat st {};
    ASSERT_EQ(::stat(nested.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    const std::string file = dir.file("plain");
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // A plain file, a path beneath that file, and an empty path all make Make report failure.
    EXPECT_FALSE(UserCacheFolder::Make(file));
    EXPECT_FALSE(UserCacheFolder::Make(file + "/below"));
    EXPECT_FALSE(UserCacheFolder::Make(""));
}

TEST(EngineTraceTest, PrintsNothingUnlessAskedAndWritesOnlyTheNamedFile)
{
    orvane::testing::TempDir dir;
    EngineTrace trace;
    std::string printed;
    trace.SetSink([&](const std::string& text) { printed += text; });
    // Three calls of each kind before any switch is set must leave the sink untouched.
    trace.Line("line %d", 1);
    trace.Developer("developer %d\n", 2);
    trace.ConsoleText("console %d", 3);
    EXPECT_EQ(printed, "") << "silent by default";

    trace.SetConsole(1);
    trace.SetDeveloperLines(true);
    trace.Line("line %d", 1);
    trace.Developer("developer %d\n", 2);
    // Line adds a newline of its own, while Developer keeps only the newline in its format, giving
    // exactly one per line.
    EXPECT_EQ(printed, "line 1\ndeveloper 2\n");

    // The file switch writes nowhere until a file is named.
    trace.SetConsole(0);
    trace.SetFile(1);
    // With the file switch on but no path yet, this line is lost; the file read below holds only
    // the later line.
    trace.Line("unnamed");
    const std::string log = dir.file("debug.log");
    trace.SetFilePath(log);
    trace.Line("named %s", "file");
    FILE* f = std::fopen(log.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buffer[64] = {};
    // At most 63 bytes are read, so the buffer keeps a zero at its end.
    const size_t got = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buffer, got), "named file\n");
}
