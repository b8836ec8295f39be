// The search by name and the listing as CSV over a file system made up in
// memory: the pattern's wildcards and case, the walk's guards (a folder that
// lists its ancestor, a stop, a folder that cannot be read), the bound on
// matches kept, and the CSV's quoting and times.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "ListingCsv.h"
#include "ListingExport.h"
#include "NamePattern.h"
#include "NodeFinder.h"

using namespace orvane;

namespace {

// Every entry gets the same modified time, 1700000000, so the CSV checks below can expect
// 2023-11-14T22:13:20Z in each row's Last Edit column.
NodeEntry entry(const std::string& name, uint64_t node, bool folder, uint64_t size = 0)
{
    NodeEntry e;
    e.name = name;
    e.node = node;
    e.isFolder = folder;
    e.size = size;
    e.modified = 1700000000;
    return e;
}

// Folders held in a map; a node it does not hold fails its check.
class FakeFileSystem : public FileSystemVolume {
public:
    uint64_t rootNode() const override { return 2; }
    // The record is reset before the lookup, so a failed read never hands back fields left over
    // from an earlier node. A number with no folder in the map gets a Corrupt failure, stored in
    // node.problem and also returned.
    ReadResult readNode(uint64_t number, NodeRecord& node) override
    {
        node = NodeRecord();
        const auto found = nodes.find(number);
        if (found == nodes.end()) {
            node.problem = ReadResult::Failed(ReadProblem::Corrupt, "record " + std::to_string(number) + " fails its check");
            return node.problem;
        }
        node = found->second;
        return ReadResult::Ok(0);
    }
    // Each entry's parent is set to this folder's number. Calling this again for the same number
    // replaces the folder's entries rather than adding to them.
    void folder(uint64_t number, std::vector<NodeEntry> entries)
    {
        NodeRecord& n = nodes[number];
        n.isFolder = true;
        n.nodeNumber = number;
        for (NodeEntry& e : entries)
            e.parent = number;
        n.entries = std::move(entries);
    }
    std::map<uint64_t, NodeRecord> nodes;
};

// root(2): docs(10)/ [Report.TXT, notes.md, old(11)/ [report.txt, up -> docs(10)]], readme.txt, lost(99, unreadable)
FakeFileSystem sampleTree()
{
    // The root lists "." and ".." as itself. "lost" (99) has no record, so reading it fails. "up"
    // inside old points back at docs (10), which makes a cycle the walk has to cut.
    FakeFileSystem fs;
    fs.folder(2, {entry(".", 2, true), entry("..", 2, true), entry("docs", 10, true), entry("readme.txt", 20, false, 7),
                  entry("lost", 99, true)});
    fs.folder(10, {entry(".", 10, true), entry("..", 2, true), entry("Report.TXT", 21, false, 100),
                   entry("notes.md", 22, false, 5), entry("old", 11, true)});
    fs.folder(11, {entry("report.txt", 23, false, 9), entry("up", 10, true)});
    return fs;
}

// Reduces a result to its paths, so a whole match list can be compared in one EXPECT and printed
// readably when it fails.
std::vector<std::string> paths(const FindResult& result)
{
    std::vector<std::string> out;
    for (const FoundNode& hit : result.found)
        out.push_back(hit.path);
    return out;
}

} // namespace

// Matching ignores case, and '?' stands for one character rather than one byte. A two-byte UTF-8
// sequence matches a single '?', and so does a lone byte that is not valid UTF-8 such as \xff. An
// empty pattern matches only an empty name, while "*" also matches the empty name.
TEST(NamePattern, MatchesWildcardsInAnyCase)
{
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.txt", "readme.txt", true},       {"*.txt", "README.TXT", true},  {"*.txt", "readme.txt.bak", false},
        {"report.???", "Report.TXT", true},  {"report.???", "report.md", false}, {"*", "", true},
        {"", "", true},                      {"", "a", false},               {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},          {"**x", "abx", true},           {"?", "\xc3\xa9", true},
        {"CAF\xc3\x89*", "caf\xc3\xa9.txt", true}, {"\xd0\x9f*", "\xd0\xbf\xd1\x80", true},
        {"?", "\xff", true},                 {"a?c", "a\xff" "c", true},     {"*a", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NamePattern(c.pattern).Matches(c.name), c.matches) << c.pattern << " ~ " << c.name;
}

// Many stars against a long name that almost matches: the time stays linear in each.
TEST(NamePattern, ManyStarsOnALongNameEndQuickly)
{
    // The name can never match, because the pattern ends in 'b' and the name holds only 'a's.
    // Backtracking over each star would take time that grows with the number of stars, so this
    // only finishes quickly if the matcher stays linear.
    const std::string name(20000, 'a');
    EXPECT_FALSE(NamePattern("*a*a*a*a*a*a*a*a*a*a*a*a*b").Matches(name));
}

TEST(NodeFinder, FindsEveryMatchOnceWithTheFoldersOnTheWay)
{
    FakeFileSystem fs = sampleTree();
    NodeTree tree(fs);
    NodeFinder finder(tree);
    // The search starts at the root (2), so paths are relative to it. readme.txt does not contain
    // "report", and the two matches come back in the order the walk reaches them.
    const FindResult result = finder.Find(2, NamePattern("*report*"), TaskContext::Silent());
    EXPECT_EQ(paths(result), (std::vector<std::string>{"docs/Report.TXT", "docs/old/report.txt"}));
    ASSERT_EQ(result.found.size(), 2u);
    const FoundNode& deep = result.found[1];
    // The folders list runs from the starting folder down to the match: docs (10) first, then old.
    ASSERT_EQ(deep.folders.size(), 2u);
    EXPECT_EQ(deep.folders[0].node, 10u);
    EXPECT_EQ(deep.folders[1].name, "old");
    EXPECT_EQ(deep.entry.node, 23u);
    // docs, old and the root: "up" names docs again and is not entered twice.
    EXPECT_EQ(result.foldersSearched, 3u);
    // The unreadable folder is reported by its name and node number, and the search carries on
    // past it instead of failing.
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_NE(result.problems[0].find("lost: node 99"), std::string::npos) << result.problems[0];
    EXPECT_EQ(result.Summary(), "2 matches in 3 folders; 1 folder could not be read");
}

TEST(NodeFinder, KeepsTheFirstMatchesAndCountsTheRest)
{
    FakeFileSystem fs;
    std::vector<NodeEntry> files;
    for (uint64_t i = 0; i < 50; ++i)
        files.push_back(entry("f" + std::to_string(i), 100 + i, false));
    fs.folder(2, files);
    NodeTree tree(fs);
    // The last argument caps the matches kept at 20. Every one of the 50 matching names is still
    // counted in matches, and capped() reports that the cap cut the list.
    const FindResult result = NodeFinder(tree).Find(2, NamePattern("f*"), TaskContext::Silent(), 20);
    EXPECT_EQ(result.found.size(), 20u);
    EXPECT_EQ(result.matches, 50u);
    EXPECT_TRUE(result.capped());
    EXPECT_EQ(result.Summary(), "50 matches in 1 folder; the first 20 are shown");
}

TEST(NodeFinder, AStopEndsTheSearchAndSaysSo)
{
    FakeFileSystem fs = sampleTree();
    NodeTree tree(fs);
    int statuses = 0;
    std::vector<int> progress;
    TaskContext task;
    // Status is reported once per folder read, so this count tells the stop callback how far the
    // walk has got.
    task.status = [&](const std::string&) { ++statuses; };
    task.progress = [&](int percent) { progress.push_back(percent); };
    task.stopRequested = [&] { return statuses >= 2; };   // asked once the second folder is being read
    // With "*" every entry matches, so a shortened match count shows the walk ended early rather
    // than only the flag being set.
    const FindResult result = NodeFinder(tree).Find(2, NamePattern("*"), task);
    EXPECT_TRUE(result.stopped);
    EXPECT_NE(result.Summary().find("stopped before the search was complete"), std::string::npos);
    EXPECT_LT(result.matches, 7u);
    for (int p : progress)
        EXPECT_LT(p, 100) << "a stopped search never says it is done";
}

TEST(ListingCsv, QuotesAsRfc4180AndWritesUtcTimes)
{
    // The size 1234567890123 is wider than 32 bits, and it must print in full with no grouping.
    NodeEntry file = entry("x", 5, false, 1234567890123);
    file.created = 0;
    file.modified = 1700000000;
    file.accessed = -11644473600;   // NTFS's time 0: no time
    // A created time of 0 prints as the Unix epoch. The access time that equals NTFS's zero gives
    // an empty field, and every row ends in CRLF.
    EXPECT_EQ(ListingCsv::Row("a.txt", file), "a.txt,1234567890123,1970-01-01T00:00:00Z,2023-11-14T22:13:20Z,,file\r\n");
    NodeEntry folder = entry("d", 6, true, 4096);
    // A folder's size field stays empty even though its size is 4096. Its access time, left at
    // entry's default, prints as the epoch.
    EXPECT_EQ(ListingCsv::Row("d", folder), "d,,1970-01-01T00:00:00Z,2023-11-14T22:13:20Z,1970-01-01T00:00:00Z,folder\r\n");
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        {"plain name", "plain name"}, {"a,b", "\"a,b\""},         {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""}, {"", ""},
    };
    // A field is quoted only when it holds a comma, a quote, LF or CR, and any quote inside is
    // doubled. Plain text and an empty string pass through unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(ListingCsv::Field(c.text), c.field) << c.text;
    EXPECT_EQ(ListingCsv::Header(), "File Name,File Size,Created,Last Edit,Last Access,Type\r\n");
}

TEST(ListingExport, WritesAFolderOrItsSubtreeAndNamesWhatItLeftOut)
{
    FakeFileSystem fs = sampleTree();
    NodeTree tree(fs);
    std::ostringstream one;
    // A single folder, not recursive: the rows carry bare names, with no path before them, and "."
    // or ".." never appears.
    const ExportResult folder = ListingExport::Write(tree, 11, false, one, TaskContext::Silent());
    EXPECT_TRUE(folder.complete());
    EXPECT_EQ(one.str(), ListingCsv::Header() + "report.txt,9,1970-01-01T00:00:00Z,2023-11-14T22:13:20Z,1970-01-01T00:00:00Z,file\r\n"
                             "up,,1970-01-01T00:00:00Z,2023-11-14T22:13:20Z,1970-01-01T00:00:00Z,folder\r\n");

    std::ostringstream all;
    const ExportResult subtree = ListingExport::Write(tree, 2, true, all, TaskContext::Silent());
    // 8 rows come from the root's 3 entries, docs' 3 and old's 2, with "." and ".." left out.
    // "lost" appears as a row, but nothing from inside it does, and "up" is listed without being
    // entered.
    EXPECT_EQ(subtree.rows, 8u);
    EXPECT_FALSE(subtree.complete()) << "the unreadable folder is left out";
    EXPECT_NE(all.str().find("\r\ndocs/old/up,,"), std::string::npos) << all.str();
    EXPECT_EQ(subtree.Summary(), "8 rows; 1 folder could not be read");

    // A stream with no buffer fails every write, which must surface as writeError rather than as a
    // quietly empty listing.
    std::ostream broken(nullptr);
    const ExportResult failed = ListingExport::Write(tree, 11, false, broken, TaskContext::Silent());
    EXPECT_FALSE(failed.writeError.empty());
    EXPECT_FALSE(failed.complete());
}
