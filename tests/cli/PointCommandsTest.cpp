// orvane-cli points and --point: a chain of a full backup and two increments
// written as the product writes them, each point's disk an ext4 file system
// made by mkfs.ext4 -d, read back as it stood at every point.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "BackupChain.h"
#include "CliRunner.h"
#include "ExtImage.h"
#include "ExtPointChain.h"
#include "Sha256Hex.h"
#include "TestContainers.h"

using namespace orvane::testing;

namespace {


// Substring test for matching lines in command output.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Copies the characters of text byte for byte, as the content of a stored file.
std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Fixture that builds a chain of a full backup and two increments for each test. The chain's files
// are written into set_; the CLI runs in work_, which also holds the extracted outputs.
class PointCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The chain's disks are ext4 images made by the e2fs tools, so without them every test of
        // the fixture is skipped.
        if (!ToolAvailable("mke2fs"))
            GTEST_SKIP() << "mke2fs is not installed";
        // Make returns an empty string on success and an error message otherwise, which the
        // assertion then prints.
        ASSERT_EQ(chain_.Make(work_.path()), "");
        // Points are numbered from 1, while points_ is indexed from 0; each point is written under
        // its own file name into set_.
        for (int number = 1; number <= 3; ++number)
            chain_.WritePoint(number, dir(points_[number - 1].fileName));
    }

    std::string dir(const std::string& name) const { return set_.file(name); }
    // The result is passed to the CLI as the item's path in the container.
    std::string stored(const std::string& name) const { return chain_.Stored(name); }
    CommandResult run(const std::vector<std::string>& args) { return RunCli(work_.path(), args); }

    // work_ is the CLI's working folder and the place for outputs. set_ holds only the backup set,
    // so giving set_ to a command names the whole chain.
    TempDir work_;
    TempDir set_;
    ExtPointChain chain_;
    // These are aliases into chain_, declared after it so they bind to members of an object that
    // is already constructed, and writing through them changes chain_ itself. Index i of each of
    // the three arrays is restore point i + 1.
    BuilderOptions& options_ = chain_.options;
    ChainIdentity& id_ = chain_.identity;
    std::map<std::string, std::string> (&trees_)[3] = chain_.trees;
    ChainFiles (&states_)[3] = chain_.states;
    ChainPoint (&points_)[3] = chain_.points;
};

} // namespace

TEST_F(PointCommands, PointsListsTheChainAndEveryPointReadsAsItStood)
{
    // Given the folder, points finds all three files and groups them into one chain.
    const auto text = run({"points", set_.path()});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(contains(text.out, "Chain 1: job \"Nightly & Weekly\", machine lab-pc (Microsoft Windows 11 Pro)")) << text.out;
    EXPECT_TRUE(contains(text.out, "    3  increment  2024-09-16 22:00:00  Job2024-09-16T220000.vib  "
                                   "Job2024-09-14T220000.vbk, Job2024-09-15T220000.vib, Job2024-09-16T220000.vib\n"))
        << text.out;
    const auto json = nlohmann::json::parse(run({"points", "--json", set_.path()}).out);
    ASSERT_EQ(json["chains"].size(), 1u);
    const auto& points = json["chains"][0]["points"];
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0]["type"], "full");
    // Point 2 needs the full backup and its own file, listed in chain order.
    EXPECT_EQ(points[1]["needs"], nlohmann::json({points_[0].fileName, points_[1].fileName}));
    EXPECT_EQ(points[2]["complete"], true);

    // At each point, every stored file (read with --verify) and every file inside the ext4 disk is
    // read back and compared with the state recorded for that point.
    for (int i = 0; i < 3; ++i) {
        const std::string point = std::to_string(i + 1);
        SCOPED_TRACE("point " + point);
        for (const auto& [name, bytes] : states_[i]) {
            const std::string out = work_.file("out-" + name);
            const auto r = run({"extract", "--point", point, set_.path(), stored(name), "-o", out, "--verify"});
            ASSERT_EQ(r.status, 0) << name << ": " << r.err;
            EXPECT_TRUE(ReadWholeFile(out) == bytes) << name;
        }
        // The ext4 file system on partition 0 of the stored disk.img, read at the point, must give
        // each file's content as it stood then.
        for (const auto& [name, content] : trees_[i]) {
            const std::string out = work_.file("fs-" + name);
            const auto r = run({"disk", "extract", "--point", point, set_.path(), stored("disk.img"), "--partition", "0",
                                "/" + name, "-o", out});
            ASSERT_EQ(r.status, 0) << name << ": " << r.err;
            EXPECT_EQ(std::string(slurp(out)), content) << name;
        }
    }
    // The machine's files as they stood: added.txt is there from point 2 on.
    for (const char* point : {"1", "2"}) {
        // At point 1 added.txt must be absent and at point 2 present; point 3 is not checked here.
        const auto listing = run({"ls", "--point", point, set_.path(), id_.insideDir, "--json"});
        ASSERT_EQ(listing.status, 0) << listing.err;
        EXPECT_EQ(contains(listing.out, "\"added.txt\""), std::string(point) == "2") << listing.out;
    }
    // Extracting a file that the point does not hold exits 1 and names that point's file.
    const auto gone = run({"extract", "--point", "1", set_.path(), stored("added.txt"), "-o", work_.file("x")});
    EXPECT_EQ(gone.status, 1);
    EXPECT_TRUE(contains(gone.err, points_[0].fileName + ": no item named \"added.txt\"")) << gone.err;

    // Each block comes from the newest file that holds it; the runs name the files.
    const auto alloc = nlohmann::json::parse(run({"alloc", "--point", "latest", set_.path(), stored("disk.img"), "--json"}).out);
    // The files that supply blocks at the latest point; three distinct names mean each of the
    // chain's files holds at least one block.
    std::set<std::string> files;
    uint64_t next = 0;
    // The runs must tile the disk without gaps: each one starts one block after the previous one
    // ended, beginning at block 0. Inside this loop, run names the JSON element and hides the
    // fixture's run method.
    for (const auto& run : alloc["runs"]) {
        EXPECT_EQ(run["from"], next);
        next = uint64_t(run["to"]) + 1;
        EXPECT_EQ(run["state"], "stored");
        files.insert(std::string(run["file"]));
    }
    EXPECT_EQ(next, 64u) << "4 MiB in blocks of 64 KiB";
    EXPECT_EQ(files.size(), 3u) << "every file of the chain gives some block";

    // Writing the output over one of the chain's own files is refused.
    const auto refused = run({"extract", "--point", "2", set_.path(), stored("disk.img"), "-o", dir(points_[0].fileName)});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, "is the container itself")) << refused.err;
    // Point 2's file is given both inside the folder and by name. It is counted once, so the chain
    // still has three points and nothing missing.
    const auto twice = nlohmann::json::parse(run({"points", "--json", set_.path(), dir(points_[1].fileName)}).out);
    EXPECT_EQ(twice["chains"][0]["points"].size(), 3u) << "a file given twice is one file";
    EXPECT_EQ(twice["chains"][0]["missing"].size(), 0u);
    // --with without --point is refused.
    const auto without = run({"extract", set_.path(), stored("disk.img"), "-o", work_.file("x"), "--with", dir("y")});
    EXPECT_EQ(without.status, 1);
    EXPECT_TRUE(contains(without.err, "--with adds a file to a backup set read at a restore point")) << without.err;
    // --point together with --image is refused.
    const auto image = run({"disk", "partitions", "--point", "1", "--image", work_.file("disk0.img")});
    EXPECT_EQ(image.status, 1);
    EXPECT_TRUE(contains(image.err, "--point reads a stored disk of a backup set (BACKUP PATH), not --image")) << image.err;
}

TEST_F(PointCommands, DamagedSetsSayWhatIsMissingAndReadWhatTheyHold)
{
    // A later active full and its increment, written from the last state.
    ChainPoint active = {4, true, "Job2024-09-17T220000.vbk", "09/17/2024 22:00:00", false};
    // Point 4 is an active full written from point 3's state, and point 5 is an increment on it.
    // Both go to work_, outside the set folder, so the folder alone still holds one chain.
    ChainPoint after = {5, false, "Job2024-09-18T220000.vib", "09/18/2024 22:00:00", false};
    // fifth copies point 3's files and changes only settings.txt, so its disk.img is point 3's.
    ChainFiles fifth = states_[2];
    fifth["settings.txt"] = bytesOf("fifth\n");
    const std::string activeFull = work_.file("active.vbk"), activeIncrement = work_.file("active.vib");
    BackupChain::WritePoint(activeFull, options_, id_, active, states_[2]);
    // Written against point 3's state, with settings.txt named as the one changed file.
    BackupChain::WritePoint(activeIncrement, options_, id_, after, fifth, states_[2], {"settings.txt"});
    const std::string notes = work_.file("notes.txt");
    // A text file, used as a file that is no container.
    WriteWholeFile(notes, bytesOf("not a backup\n"));

    // Each case is a set of files named one by one. An extract at the latest point must exit with
    // extractStatus and print said; when it exits 0, it must give the disk of states_[state].
    const struct {
        const char* name;
        std::vector<std::string> files;       // the set, as files named one by one
        const char* listed;                   // in the points listing
        int extractStatus;                    // extract --point latest of the disk
        const char* said;                     // on standard error of that extract
        // The default, index 2, is point 3. The last case sets 0 because its only container is
        // point 1's file.
        int state = 2;                        // the disk's state at the latest point, when whole
    } cases[] = {
        {"full missing", {dir(points_[1].fileName), dir(points_[2].fileName)},
         "missing: the full backup of this chain, point 1, is not among the files", 3,
         "blocks of the range are held by no file of the chain up to the point"},
        {"middle increment missing", {dir(points_[0].fileName), dir(points_[2].fileName)},
         "missing: point 2 of this chain is not among the files", 3, "point 2 of this chain is not among the files"},
        {"out of order on disk", {dir(points_[2].fileName), dir(points_[0].fileName), dir(points_[1].fileName)},
         "    1  full", 0, ""},
        {"active full", {dir(points_[0].fileName), dir(points_[1].fileName), dir(points_[2].fileName), activeFull, activeIncrement},
         "Chain 2: job", 0, ""},
        {"a file that is no container", {dir(points_[0].fileName), notes},
         "Files that are in no chain:\n  notes.txt: This is not a Veeam backup file", 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // points gets the files themselves as arguments, with no folder.
        std::vector<std::string> args = {"points"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const auto listed = run(args);
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_TRUE(contains(listed.out, c.listed)) << listed.out;

        // The first file is BACKUP, the others come with --with.
        std::vector<std::string> extract = {"extract", "--point", "latest", c.files[0], stored("disk.img"), "-o",
                                            work_.file("disk.out")};
        // Each file after the first is added with its own --with.
        for (size_t i = 1; i < c.files.size(); ++i)
            extract.insert(extract.end(), {"--with", c.files[i]});
        const auto r = run(extract);
        EXPECT_EQ(r.status, c.extractStatus) << r.err;
        EXPECT_TRUE(contains(r.err, c.said)) << r.err;
        // Exit 3 marks a read with holes, so the disk is compared only when the extract succeeded.
        if (c.extractStatus == 0) {
            EXPECT_TRUE(ReadWholeFile(work_.file("disk.out")) == states_[c.state]["disk.img"]);
        }
    }
    // The set folder plus the active full and its increment form two chains, and the second
    // chain's point 5 needs both active files.
    const auto two = run({"points", "--json", set_.path(), activeFull, activeIncrement});
    const auto chains = nlohmann::json::parse(two.out)["chains"];
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[1]["points"][1]["needs"], nlohmann::json({"active.vbk", "active.vib"}));
    // At the latest point across both chains, settings.txt reads as point 5 wrote it.
    const auto latest = run({"extract", "--point", "latest", set_.path(), stored("settings.txt"), "-o", work_.file("s"),
                             "--with", activeFull, "--with", activeIncrement});
    ASSERT_EQ(latest.status, 0) << latest.err;
    EXPECT_EQ(slurp(work_.file("s")), "fifth\n");
}

TEST_F(PointCommands, TheRealIncrementAloneListsOnePointAndReadsTheBlocksItHolds)
{
    // Skips when the sample increment is not in the test data.
    const std::string path = TestdataFile("agent-incremental.vib");
    if (path.empty())
        GTEST_SKIP() << "sample container not present";
    // The increment alone forms one chain with a single point, number 2, and reports its full
    // backup as missing.
    const auto listed = nlohmann::json::parse(run({"points", "--json", path}).out);
    ASSERT_EQ(listed["chains"].size(), 1u);
    const auto& chain = listed["chains"][0];
    EXPECT_EQ(chain["machine"], "z-lair");
    EXPECT_EQ(chain["operatingSystem"], "Microsoft Windows 11 Pro");
    ASSERT_EQ(chain["points"].size(), 1u);
    EXPECT_EQ(chain["points"][0]["number"], 2);
    EXPECT_EQ(chain["points"][0]["type"], "increment");
    EXPECT_EQ(chain["points"][0]["timeUtc"], "2024-09-16 13:49:08");
    EXPECT_EQ(chain["missing"], nlohmann::json({"the full backup of this chain, point 1, is not among the files"}));

    // Path of the stored disk inside the sample.
    const std::string disk = "6745a759-2205-4cd2-b172-8ec8f7e60ef8 (075920a5-8905-ff57-696f-b06ebfc92287)/"
                             "5b5c13e8-c84b-40f7-aca6-beb67a10ff29";
    // alloc still prints its JSON runs, and on standard error it reports how many blocks no file
    // holds.
    const auto allocRun = run({"alloc", "--point", "2", path, disk, "--json"});
    EXPECT_TRUE(contains(allocRun.err, "953861 blocks are held by no file of the chain up to the point")) << allocRun.err;
    const auto alloc = nlohmann::json::parse(allocRun.out);
    // first takes the start of the first stored run, and held counts blocks over all stored runs;
    // a run from block a to block b holds b - a + 1 blocks.
    uint64_t held = 0, first = 0;
    for (const auto& r : alloc["runs"])
        if (r["state"] == "stored") {
            first = first ? first : uint64_t(r["from"]);
            held += uint64_t(r["to"]) - uint64_t(r["from"]) + 1;
            EXPECT_EQ(r["file"], "agent-incremental.vib");
        }
    EXPECT_EQ(held, 8u);
    // The blocks it holds read as the container alone gives them; the rest are holes, exit 3.
    const std::string start = std::to_string(first << 20), end = std::to_string((first + 40) << 20);
    // Without --point the container is read alone; the blocks it lacks are holes, so the command
    // exits 3.
    const auto alone = run({"extract", path, disk, "-o", work_.file("alone.img"), "--start", start, "--end", end});
    ASSERT_EQ(alone.status, 3) << alone.err;
    const auto atPoint = run({"extract", "--point", "latest", path, disk, "-o", work_.file("point.img"), "--start", start,
                              "--end", end, "--verify"});
    ASSERT_EQ(atPoint.status, 3) << atPoint.err;
    // The expected 32 is the range's 40 blocks less the 8 that the file holds.
    EXPECT_TRUE(contains(atPoint.err, "32 blocks of the range are held by no file of the chain")) << atPoint.err;
    EXPECT_TRUE(contains(atPoint.err, "the full backup of this chain, point 1, is not among the files")) << atPoint.err;
    const auto bytes = ReadWholeFile(work_.file("point.img"));
    // Reading at the point must give exactly the bytes the container alone gives, and the held
    // blocks keep them from being all zeros.
    EXPECT_TRUE(bytes == ReadWholeFile(work_.file("alone.img")));
    EXPECT_FALSE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(PointCommands, InfoShowsWhatTheSummarySays)
{
    // info on point 2's file alone shows job, machine, point number and type, time and encryption,
    // all from its summary.
    const auto text = run({"info", dir(points_[1].fileName)});
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* line : {"Job:                   Nightly & Weekly\n",
                             "Machine:               lab-pc (Microsoft Windows 11 Pro)\n",
                             "Restore point:         2, increment\n", "Created (UTC):         2024-09-15 22:00:00\n",
                             "Encryption:            none (as the summary says)\n"})
        EXPECT_TRUE(contains(text.out, line)) << line << text.out;
    // The JSON summary of point 1's file; machineId must be the chain's object id.
    const auto json = nlohmann::json::parse(run({"info", "--json", dir(points_[0].fileName)}).out)["summary"];
    EXPECT_EQ(json["read"], true);
    EXPECT_EQ(json["pointNumber"], 1);
    EXPECT_EQ(json["pointType"], "full");
    EXPECT_EQ(json["machineId"], id_.objectId);

    // A container built without summary.xml still gets info, with the summary line saying it has
    // none.
    ContainerBuilder plain;
    plain.addFile("notes.txt", 3, bytesOf("no summary here\n"));
    plain.write(work_.file("plain.vbk"));
    const auto none = run({"info", work_.file("plain.vbk")});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_TRUE(contains(none.out, "Summary:               it holds no summary.xml\n")) << none.out;
}

// A point's file whose item claims far more bytes than the block lists of its
// chain reach: extract says so instead of writing zeros that stand for nothing.
TEST_F(PointCommands, ExtractRefusesASizeTheChainsListsCannotHold)
{
    // Point 3's file, patched in place on disk; bytes keeps the unpatched copy for searching.
    const std::string path = dir(points_[2].fileName);
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    const std::string name = "settings.txt";
    std::vector<uint8_t> size(8);
    // 1 << 50 = 1125899906842624, written as 8 little-endian bytes; the error message must quote
    // this size.
    orvane::MutableByteSpan(size.data(), size.size()).setU64le(0, uint64_t(1) << 50);
    // Finds each occurrence of the name, restarting one byte past the last match so all are found,
    // and writes the huge size at the same distance from each match.
    for (auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end()); at != bytes.end();
         at = std::search(at + 1, bytes.end(), name.begin(), name.end()))
        ContainerBuilder::overwrite(path, uint64_t(at - bytes.begin()) - 8 + 168, size);   // the item's size field

    const std::string out = work_.file("settings.out");
    // The chain's block lists cover only 65536 bytes of settings.txt. Extract at point 3 must
    // refuse, suggest --end, and create no output.
    const auto refused = run({"extract", set_.path(), stored("settings.txt"), "--point", "3", "-o", out});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, "claims 1125899906842624 bytes, but the block lists of its chain cover 65536; "
                                      "use --end 65536"))
        << refused.err;
    EXPECT_FALSE(std::ifstream(out).good());
}

// ls --hash at each restore point: every stored file has the digest of its
// bytes as they stood at that point, each read over the chain's files.
TEST_F(PointCommands, HashesOfStoredFilesAreThoseOfThePoint)
{
    // For each point, every stored file listed recursively with its SHA-256 must hash to that
    // point's bytes.
    for (int i = 0; i < 3; ++i) {
        const std::string point = std::to_string(i + 1);
        SCOPED_TRACE("point " + point);
        const auto listed = run({"ls", "--point", point, set_.path(), "-r", "--hash", "sha256", "--json"});
        ASSERT_EQ(listed.status, 0) << listed.err;
        std::map<std::string, std::string> ours;
        // Rows without a sha256 field are skipped.
        for (const auto& row : nlohmann::json::parse(listed.out))
            if (row.contains("sha256"))
                ours[row["name"]] = row["sha256"];
        // summary.xml is in each point's file but not in the recorded states, so it is removed
        // before the maps are compared. erase returning 1 shows that it was listed.
        EXPECT_EQ(ours.erase("summary.xml"), 1u) << "each point's file keeps its own summary";
        std::map<std::string, std::string> expected;
        for (const auto& [name, bytes] : states_[i])
            expected[name] = Sha256Hex(bytes);
        EXPECT_EQ(ours, expected);
    }
}
