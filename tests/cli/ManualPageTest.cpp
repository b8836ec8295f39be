// The manual pages against the programs: every command and option that
// --help prints is in the page (so an option added without its documentation
// fails here, naming it), and the pages format without a warning.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "CommandHelp.h"
#include "ExternalTool.h"
#include "ManualPage.h"

using orvane::testing::CommandHelp;
using orvane::testing::HaveProgram;
using orvane::testing::ManualPage;
using orvane::testing::RunProgram;

namespace {

const std::string kCliPage = std::string(ORVANE_MANUAL_DIR) + "/orvane-cli.1";
const std::string kWindowPage = std::string(ORVANE_MANUAL_DIR) + "/orvane.1";

// --help is said once, in OPTIONS; every command takes it.
bool isHelp(const std::string& option)
{
    return option == "-h" || option == "--help";
}

// What `help` prints that its part of the page does not name: the program's
// options belong in OPTIONS, a command's in its subsection, which also names
// the commands below it.
std::vector<std::string> undocumented(const ManualPage& page, const CommandHelp& help)
{
    std::vector<std::string> missing;
    const std::string label = help.path.empty() ? "orvane-cli" : help.name();
    if (!help.path.empty() && !page.hasSubsection(help.name()))
        return {label + ": no subsection \".SS " + help.name() + "\""};
    const std::string text = help.path.empty() ? page.section("OPTIONS") : page.subsection(help.name());
    for (const std::string& option : help.options)
        if (!(isHelp(option) && !help.path.empty()) && !ManualPage::Names(text, option))
            missing.push_back(label + ": " + option);
    for (const std::string& sub : help.subcommands)
        if (!ManualPage::Names(help.path.empty() ? page.section("COMMANDS") : text, sub))
            missing.push_back(label + ": command " + sub);
    return missing;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += "\n  " + item;
    return text;
}

} // namespace

TEST(ManualPage, HelpOfTheCommandLineReadsAsExpected)
{
    // The parse the coverage test rests on, on a help as CLI11 writes it.
    const CommandHelp help = orvane::testing::ParseCommandHelp(
        "Read and decompress one block\n"
        "Usage: orvane-cli block [OPTIONS] BACKUP INDEX\n\n"
        "Positionals:\n"
        "  BACKUP TEXT REQUIRED        Backup container file\n\n"
        "Options:\n"
        "  -h,--help                   Print this help message and exit\n"
        "  -o,--output TEXT REQUIRED   Output file\n"
        "  --a-very-long-option-name-that-pushes-its-description\n"
        "                              -- onto a line of its own\n"
        "  --no-verify Excludes: --verify\n\n"
        "Subcommands:\n"
        "  partitions                  List the partition table\n"
        "  dump-blockstore\n");
    EXPECT_EQ(help.options, (std::vector<std::string>{"-h", "--help", "-o", "--output",
                                                      "--a-very-long-option-name-that-pushes-its-description",
                                                      "--no-verify"}));
    EXPECT_EQ(help.subcommands, (std::vector<std::string>{"partitions", "dump-blockstore"}));
}

TEST(ManualPage, NamesAnOptionOnlyAsAWordOfItsOwn)
{
    struct Case {
        const char* text;
        const char* option;
        bool named;
    } cases[] = {
        {"[--verify | --no-verify]", "--verify", true},
        {"[--no-verify]", "--verify", false},
        {"-o, --output FILE", "-o", true},
        {"--other", "-o", false},
        {"(--json)", "--json", true},
        {"--jsonl", "--json", false},
        {"disk ls", "ls", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ManualPage::Names(c.text, c.option), c.named) << c.option << " in " << c.text;
    EXPECT_EQ(ManualPage::PlainLine(R"(.BI \-o ", " \-\-output " FILE")"), "-o ,  --output  FILE");
    EXPECT_EQ(ManualPage::PlainLine(R"(.\" a comment naming --secret)"), "");
}

TEST(ManualPage, EveryCommandAndOptionOfTheCommandLineIsInItsPage)
{
    const ManualPage page = ManualPage::Read(kCliPage);
    ASSERT_FALSE(page.empty()) << kCliPage;
    const std::vector<CommandHelp> helps = orvane::testing::WalkCommandHelp(ORVANE_CLI_PATH);
    ASSERT_FALSE(helps.empty()) << "orvane-cli --help gave nothing";
    // The walk reached the disk commands, two levels down.
    bool sawDiskList = false;
    std::vector<std::string> missing;
    for (const CommandHelp& help : helps) {
        sawDiskList = sawDiskList || help.name() == "disk ls";
        for (const std::string& m : undocumented(page, help))
            missing.push_back(m);
    }
    EXPECT_TRUE(sawDiskList);
    EXPECT_GE(helps.size(), 15u);
    EXPECT_TRUE(missing.empty()) << "--help prints what " << kCliPage << " does not document:" << joined(missing);
}

TEST(ManualPage, EveryOptionOfTheWindowIsInItsPage)
{
    const ManualPage page = ManualPage::Read(kWindowPage);
    ASSERT_FALSE(page.empty()) << kWindowPage;
    const auto shown = RunProgram({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", ORVANE_WINDOW_PATH, "--help"});
    ASSERT_EQ(shown.status, 0);
    // Qt's parser lists an option as "  -v, --version" or "  --work-dir <DIR>".
    std::vector<std::string> options, missing;
    std::istringstream lines(shown.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("  -", 0) != 0)
            continue;
        std::istringstream words(line.substr(0, line.find("  ", 2)));
        std::string word;
        while (words >> word) {
            if (word.back() == ',')
                word.pop_back();
            if (word[0] == '-')
                options.push_back(word);
        }
    }
    for (const std::string& option : options)
        if (!ManualPage::Names(page.section("OPTIONS"), option))
            missing.push_back(option);
    EXPECT_GE(options.size(), 6u) << shown.out;
    EXPECT_TRUE(missing.empty()) << "orvane --help prints what " << kWindowPage << " does not document:" << joined(missing);
}

// man-db's own check (as lintian runs it): groff warns about unknown macros,
// bad escapes and lines it cannot fill.
TEST(ManualPage, PagesFormatWithoutWarnings)
{
    if (!HaveProgram("man"))
        GTEST_SKIP() << "man (man-db) is not installed";
    for (const std::string& page : {kCliPage, kWindowPage}) {
        const auto said = RunProgram({"sh", "-c",
                                      "LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "
                                      "\"$0\" 2>&1 >/dev/null",
                                      page});
        EXPECT_EQ(said.status, 0) << page;
        EXPECT_EQ(said.out, "") << page;
    }
}
