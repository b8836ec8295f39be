// orvane-cli disk find and disk ls --csv on an ext4 partition made by
// mke2fs -d and sfdisk.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "CliRunner.h"
#include "ExtImage.h"
#include "NtfsImage.h"
#include "PartitionedImage.h"
#include "TestContainers.h"

using orvane::testing::TempDir;

namespace {

// A MiB in bytes; the fixture's disk image is 16 of them.
constexpr uint64_t kMiB = 1048576;

class DiskFind : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!orvane::testing::ToolAvailable("mke2fs") || !orvane::testing::ToolAvailable("sfdisk"))
            GTEST_SKIP() << "mke2fs or sfdisk is missing";
        const std::string tree = dir_.file("tree");
        orvane::testing::WriteTreeFile(tree + "/a/Report.TXT", "r1\n");
        orvane::testing::WriteTreeFile(tree + "/a/b/report.txt", "r22\n");
        orvane::testing::WriteTreeFile(tree + "/a/b/other.md", "o\n");
        orvane::testing::WriteTreeFile(tree + "/report.txt.bak", "bak\n");
        const std::string ext = dir_.file("ext.img");
        orvane::testing::ExtImageOptions options;
        options.size = "8M";
        ASSERT_EQ(orvane::testing::MakeExtImage(tree, ext, options), "");
        image_ = dir_.file("disk.img");
        // The partition starts at sector 2048 (1 MiB at 512-byte sectors) and is 16384 sectors
        // long, which is 8 MiB and matches the 8M ext image. The dd below writes to that same
        // sector with the same block size, and conv=notrunc keeps the image's length and its
        // partition table.
        ASSERT_TRUE(orvane::testing::MakePartitionedImage(image_, 16 * kMiB, "label: dos\nstart=2048, size=16384, type=83\n"));
        ASSERT_EQ(orvane::testing::RunShell("dd if=" + ext + " of=" + image_ + " bs=512 seek=2048 conv=notrunc status=none"), 0);
    }

    // Builds the full command line. For example, {"find", "--name", "x"} becomes {"disk", "find",
    // "--image", image_, "--partition", "0", "--name", "x"}. The options go after the first
    // element, so args must hold at least the subcommand.
    CommandResult disk(std::vector<std::string> args)
    {
        args.insert(args.begin() + 1, {"--image", image_, "--partition", "0"});
        args.insert(args.begin(), "disk");
        return RunCli(dir_.path(), args);
    }

    TempDir dir_;
    std::string image_;
};

// The paths are sorted so the comparison does not depend on the order in which the command reports
// its hits.
std::vector<std::string> foundPaths(const nlohmann::json& doc)
{
    std::vector<std::string> paths;
    for (const auto& hit : doc["found"])
        paths.push_back(hit["path"]);
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

// Matching ignores case: "*.txt" finds Report.TXT, and "?" finds the one-letter folders a and b.
// "report.*" also takes report.txt.bak. A folder argument limits the search to its subtree, and an
// empty result still reports zero matches.
TEST_F(DiskFind, FindsNamesByWildcardInAnyCaseBelowAFolder)
{
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> paths;
    } cases[] = {
        {{"find", "--name", "report.*", "--json"}, {"/a/Report.TXT", "/a/b/report.txt", "/report.txt.bak"}},
        {{"find", "--name", "*.txt", "--json"}, {"/a/Report.TXT", "/a/b/report.txt"}},
        {{"find", "--name", "?", "--json"}, {"/a", "/a/b"}},
        {{"find", "a/b", "--name", "*", "--json"}, {"/a/b/other.md", "/a/b/report.txt"}},
        {{"find", "--name", "nothing*", "--json"}, {}},
    };
    for (const auto& c : cases) {
        const CommandResult r = disk(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json doc = nlohmann::json::parse(r.out);
        // Index 2 labels the failing case: it is the pattern, or "--name" for the case with a
        // folder.
        EXPECT_EQ(foundPaths(doc), c.paths) << c.args[2];
        EXPECT_EQ(doc["matches"], c.paths.size());
    }
    const CommandResult text = disk({"find", "--name", "*.TXT"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("/a/b/report.txt"), std::string::npos) << text.out;
    // The text form prints each path and then a count line; "*.TXT" matches the same two files
    // that "*.txt" does.
    EXPECT_NE(text.out.find("2 matches in "), std::string::npos) << text.out;

    const CommandResult onFile = disk({"find", "a/Report.TXT", "--name", "*"});
    EXPECT_EQ(onFile.status, 1);
    EXPECT_NE(onFile.err.find("is a file, not a folder to search"), std::string::npos) << onFile.err;
    EXPECT_EQ(disk({"find"}).status, 1) << "--name is required";
}

TEST_F(DiskFind, ListsAsCsvAFolderItsSubtreeOrAFile)
{
    const CommandResult folder = disk({"ls", "a", "--csv"});
    ASSERT_EQ(folder.status, 0) << folder.err;
    // rfind with position 0 tests for a prefix. The CSV starts with this header, and its rows end
    // in CRLF.
    EXPECT_EQ(folder.out.rfind("File Name,File Size,Created,Last Edit,Last Access,Type\r\n", 0), 0u);
    EXPECT_NE(folder.out.find("\r\nReport.TXT,3,"), std::string::npos) << folder.out;
    // A folder's row leaves File Size empty, so it reads "b,,".
    EXPECT_NE(folder.out.find("\r\nb,,"), std::string::npos) << folder.out;
    EXPECT_EQ(folder.out.find("b/report.txt"), std::string::npos) << "not recursive";

    const CommandResult subtree = disk({"ls", "a", "--csv", "--recursive"});
    ASSERT_EQ(subtree.status, 0) << subtree.err;
    EXPECT_NE(subtree.out.find("\r\nb/report.txt,4,"), std::string::npos) << subtree.out;
    // Five newlines are the header plus Report.TXT, b, b/report.txt and b/other.md, with paths
    // relative to the listed folder.
    EXPECT_EQ(std::count(subtree.out.begin(), subtree.out.end(), '\n'), 5) << "a header and four rows";

    const CommandResult file = disk({"ls", "a/b/other.md", "--csv"});
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_NE(file.out.find("\r\nother.md,2,"), std::string::npos) << file.out;
    // Listing one file gives a single row whose last column, Type, is "file".
    EXPECT_TRUE(file.out.size() > 2 && file.out.substr(file.out.size() - 7) == ",file\r\n") << file.out;
}
