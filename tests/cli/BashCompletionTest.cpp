// The Tab completion of orvane-cli, run in bash as bash runs it: the words of
// the command line in COMP_WORDS, the one being completed at COMP_CWORD, the
// function `complete -p orvane-cli` names, and COMPREPLY read back. Run alone
// (without bash-completion's helpers) and, where it is installed, after
// bash-completion itself has been loaded.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "CommandHelp.h"
#include "ExternalTool.h"
#include "ShellQuoted.h"
#include "TempDir.h"

using orvane::testing::CommandHelp;
using orvane::testing::HaveProgram;
using orvane::testing::RunProgram;
using orvane::testing::ShellQuoted;
using orvane::testing::TempDir;
using Names = std::set<std::string>;

namespace {

// SetUp skips the runs with the true parameter when this file can't be read, and complete()
// sources it before the completion file under test when withHelpers is set.
const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";

// A folder of backups, images and other files to complete names from.
class CompletionFolder {
public:
    // Each top-level file holds one "x". The mix of backup, image and other extensions, with an
    // upper-case .VIB and a name with a space, lets each case show which filter an argument
    // applies.
    CompletionFolder()
    {
        for (const char* name : {"a.vbk", "b.VIB", "c.vrb", "with space.vbk", "d.img", "e.vhdx", "f.raw", "g.vhd",
                                 "h.dd", "notes.txt", "map.png"})
            std::ofstream(dir_.file(name)) << "x";
        ::mkdir(dir_.file("sub").c_str(), 0755);
        // The sub folder holds one backup and one other file, so completing "sub/" shows that only
        // the backup is offered from inside a folder.
        std::ofstream(dir_.file("sub/inner.vbk")) << "x";
        std::ofstream(dir_.file("sub/inner.txt")) << "x";
    }
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

// The completions offered for the last of `words` (typed so far, cursor at
// the end), in `folder`. `withHelpers` loads bash-completion first.
Names complete(const std::string& folder, const std::vector<std::string>& words, bool withHelpers)
{
    // ShellQuoted keeps a word with a space, or an empty word, as one array element; line joins
    // the raw words with single spaces, so {"orvane-cli", "info", ""} gives "orvane-cli info "
    // with the cursor after the trailing space.
    std::string array, line;
    for (const std::string& word : words) {
        array += " " + ShellQuoted(word);
        line += (line.empty() ? "" : " ") + word;
    }
    // Exit 9 when the cd or a sourcing fails and exit 8 when `complete -p` names no -F function;
    // either makes the status check fail and report the line.
    std::string script = "cd " + ShellQuoted(folder) + " || exit 9\n";
    if (withHelpers)
        script += std::string(". ") + kBashCompletion + " || exit 9\n";
    // The sed keeps only the function name after -F. COMP_CWORD is the last index, so the last
    // word is the one completed, and the function gets the command, that word and the word before
    // it.
    script += ". " + ShellQuoted(ORVANE_COMPLETION_FILE) + " || exit 9\n"
              "function=$(complete -p orvane-cli | sed -n 's/.*-F \\([^ ]*\\) .*/\\1/p')\n"
              "[ -n \"$function\" ] || exit 8\n"
              "COMP_WORDS=(" + array + ")\n"
              "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
              "COMP_LINE=" + ShellQuoted(line) + "\n"
              "COMP_POINT=${#COMP_LINE}\n"
              "COMPREPLY=()\n"
              "\"$function\" orvane-cli \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
              "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    // --norc and --noprofile keep the running user's start-up files from adding or changing
    // completions.
    const auto ran = RunProgram({"bash", "--norc", "--noprofile", "-c", script}, {}, 30);
    EXPECT_EQ(ran.status, 0) << line;
    // COMPREPLY is printed one entry per line; empty lines are dropped, so an empty reply gives an
    // empty set, and repeated entries collapse into one.
    Names offered;
    std::istringstream lines(ran.out);
    std::string name;
    while (std::getline(lines, name))
        if (!name.empty())
            offered.insert(name);
    return offered;
}

// Each name goes in single quotes after a space, so a failure message shows "with space.vbk" as
// one name.
std::string shown(const Names& names)
{
    std::string text;
    for (const std::string& name : names)
        text += " '" + name + "'";
    return text;
}

// The parameter chooses whether bash-completion is loaded first (true) or the completion file runs
// on its own (false).
class BashCompletion : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (!HaveProgram("bash"))
            GTEST_SKIP() << "bash is not installed";
        if (GetParam() && ::access(kBashCompletion, R_OK) != 0)
            GTEST_SKIP() << "bash-completion is not installed (" << kBashCompletion << ")";
    }
    // Puts "orvane-cli" in front, so cases list only the words after it; the call to the free
    // function is qualified because this member hides it.
    Names complete(const std::vector<std::string>& words) const
    {
        std::vector<std::string> line = {"orvane-cli"};
        line.insert(line.end(), words.begin(), words.end());
        return ::complete(folder_.path(), line, GetParam());
    }
    // Each test gets a fresh folder of its own.
    CompletionFolder folder_;
};

} // namespace

TEST_P(BashCompletion, CompletesCommandsOptionsAndTheFilesEachArgumentTakes)
{
    const Names containers = {"a.vbk", "b.VIB", "c.vrb", "with space.vbk", "sub"};
    const Names images = {"d.img", "e.vhdx", "f.raw", "g.vhd", "h.dd", "sub"};
    const Names everything = {"a.vbk", "b.VIB", "c.vrb", "with space.vbk", "d.img", "e.vhdx", "f.raw", "g.vhd",
                              "h.dd", "notes.txt", "map.png", "sub"};
    // Expected is the exact set, so an extra suggestion fails as well as a missing one; an empty
    // set means nothing may be offered.
    struct Case {
        std::vector<std::string> words;   // after orvane-cli; the last is being completed
        Names expected;
    } cases[] = {
        {{"d"}, {"disk", "dump-blockstore"}},
        {{"disk", ""}, {"partitions", "ls", "find", "stat", "extract", "check"}},
        {{"disk", "find", "--n"}, {"--name", "--node", "--no-verify"}},
        {{"disk", "find", "--image", "d.img", "--name", ""}, {}},
        {{"disk", "e"}, {"extract"}},
        {{"--"}, {"--work-dir", "--trace", "--version", "--help"}},
        {{"scan", "--re"}, {"--rescan"}},
        {{"disk", "ls", "--b"}, {"--bodyfile"}},
        {{"mount", "--p"}, {"--page-cache", "--point"}},
        {{"info", ""}, containers},
        {{"--work-dir", "sub", "--trace", "ls", ""}, containers},
        {{"info", "a.vbk", ""}, {}},
        {{"info", "sub/"}, {"sub/inner.vbk"}},
        {{"points", "w"}, {"with space.vbk"}},
        {{"extract", "--with", ""}, containers},
        {{"disk", "stat", ""}, containers},
        {{"disk", "ls", "--image", ""}, images},
        {{"disk", "ls", "--image", "d.img", "--partition", "1", ""}, {}},
        {{"disk", "ls", "a.vbk", "disk.img", ""}, {}},
        {{"extract", "a.vbk", "x", "-o", ""}, everything},
        {{"map", "a.vbk", "--output", "ma"}, {"map.png"}},
        {{"disk", "ls", "--match", "n"}, {"notes.txt"}},
        {{"--work-dir", ""}, {"sub"}},
        {{"mount", ""}, containers},
        {{"mount", "a.vbk", ""}, {"sub"}},
        {{"mount", "a.vbk", "sub", ""}, {}},
        {{"ls", "--point", ""}, {"latest"}},
        {{"disk", "ls", "--hash", ""}, {"md5", "sha1", "sha256"}},
        {{"disk", "ls", "--hash", "md5,s"}, {"md5,sha1", "md5,sha256"}},
        {{"ls", "--hash", "sha256,md5,"}, {"sha256,md5,sha1"}},
        {{"disk", "ls", "--partition", ""}, {}},
    };
    // On failure complete() runs a second time, only to show what was offered.
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.words)
            line += " " + word;
        EXPECT_EQ(complete(c.words), c.expected)
            << "orvane-cli" << line << "<Tab> offered:" << shown(complete(c.words));
    }
}

// Every command --help lists is completed, and every option it prints is
// offered after a dash: a command or option added to the program without its
// completion fails here.
TEST_P(BashCompletion, OffersEveryCommandAndOptionHelpPrints)
{
    // The lower bound keeps the loop from passing vacuously when the help walk finds too few
    // commands.
    const std::vector<CommandHelp> helps = orvane::testing::WalkCommandHelp(ORVANE_CLI_PATH);
    ASSERT_GE(helps.size(), 15u);
    for (const CommandHelp& help : helps) {
        // A lone "-" completes options; the same words ending in "" then complete the subcommands.
        std::vector<std::string> words = help.path;
        words.push_back("-");
        const Names options = complete(words);
        for (const std::string& option : help.options)
            EXPECT_EQ(options.count(option), 1u) << "orvane-cli " << help.name() << " -<Tab> lacks " << option;
        if (!help.subcommands.empty()) {
            words.back() = "";
            const Names commands = complete(words);
            for (const std::string& sub : help.subcommands)
                EXPECT_EQ(commands.count(sub), 1u) << "orvane-cli " << help.name() << " <Tab> lacks " << sub;
        }
    }
}

// The empty prefix and the generator name the two instances OnItsOwn and WithBashCompletionLoaded.
INSTANTIATE_TEST_SUITE_P(, BashCompletion, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithBashCompletionLoaded" : "OnItsOwn";
                         });
