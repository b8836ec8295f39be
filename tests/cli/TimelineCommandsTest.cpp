// orvane-cli's timelines and hashes: `disk ls --bodyfile` held line for line
// against The Sleuth Kit's `fls -r -m`, `disk ls --hash` and `ls --hash`
// against sha256sum, sha1sum and md5sum of the same bytes, `--match`
// against lists written by sha256sum and md5sum, and files whose bytes
// cannot all be read, which get no digest.

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "CliRunner.h"
#include "ExtImage.h"
#include "ExternalTool.h"
#include "Md5.h"
#include "NtfsImage.h"
#include "Sha256Hex.h"
#include "TestContainers.h"

using orvane::testing::ContainerBuilder;
using orvane::testing::HaveProgram;
using orvane::testing::RunProgram;
using orvane::testing::TempDir;

namespace {

constexpr uint64_t kMiB = 1 << 20;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string pattern(size_t size, uint32_t seed)
{
    const auto bytes = orvane::testing::PatternData(size, seed);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> sortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> parts;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, '|');)
        parts.push_back(part);
    return parts;
}

// The line of a text table that ends with `name`, "" when none does.
std::string rowOf(const std::string& table, const std::string& name)
{
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);)
        if (line.size() > name.size() + 2 && line.compare(line.size() - name.size() - 2, std::string::npos, "  " + name) == 0)
            return line;
    return {};
}

// The digest a checksum tool writes for `path` ("md5sum", "sha1sum", "sha256sum").
std::string toolDigest(const std::string& tool, const std::string& path)
{
    const std::string out = RunProgram({tool, "-b", path}).out;
    return out.substr(0, out.find(' '));
}

// Sets a file's access and modification times (seconds since 1970).
void setTimes(const std::string& path, int64_t accessed, int64_t modified)
{
    struct timespec times[2] = {};
    times[0].tv_sec = time_t(accessed);
    times[1].tv_sec = time_t(modified);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class Timeline : public ::testing::Test {
protected:
    CommandResult run(const std::vector<std::string>& args) { return RunCli(dir_.path(), args); }

    // The image wrapped in a container as the stored file disks/disk0.img.
    std::string wrap(const std::string& image, const orvane::testing::FileOptions& file = {})
    {
        ContainerBuilder builder;
        builder.addImageFile("disks/disk0.img", image, file);
        const std::string path = dir_.file("backup.vbk");
        built_ = builder.write(path);
        return path;
    }

    // `disk ls -r --bodyfile` of partition 0, read as `source` says.
    std::vector<std::string> bodyFile(const std::vector<std::string>& source, const std::vector<std::string>& more)
    {
        std::vector<std::string> args = {"disk", "ls"};
        args.insert(args.end(), source.begin(), source.end());
        args.insert(args.end(), {"--partition", "0", "--recursive", "--bodyfile"});
        args.insert(args.end(), more.begin(), more.end());
        const auto listed = run(args);
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.err, "");
        return sortedLines(listed.out);
    }

    TempDir dir_;
    orvane::testing::BuiltContainer built_;
};

bool sleuthKitMissing()
{
    return !HaveProgram("fls");
}

// What fls lists that is not in the file system's folders: deleted names
// (marked "(deleted)"; the listing here shows what the folders hold) and
// The Sleuth Kit's own virtual folder of orphan records, $OrphanFiles.
bool flsOnly(const std::string& line)
{
    return contains(line, " (deleted)|") || contains(line, "/$OrphanFiles|") || contains(line, "/$OrphanFiles/");
}

std::vector<std::string> flsBody(const std::string& image, const std::string& prefix)
{
    std::vector<std::string> lines;
    for (const std::string& line : sortedLines(RunProgram({"fls", "-r", "-m", prefix, image}, {}, 300).out))
        if (!flsOnly(line))
            lines.push_back(line);
    return lines;
}

} // namespace

// An NTFS volume written through ntfs-3g: times set apart from each other,
// files marked read-only and hidden (the mode shows both), streams on a file
// and on a folder, a deleted file. Every line fls writes for what the folders
// hold is written here, from the bare image and from a backup's stored disk,
// with the prefix before every path; --hash md5 fills the MD5 column of each
// file's own data and nothing else.
TEST_F(Timeline, NtfsBodyFileHoldsTheLinesFlsWrites)
{
    if (sleuthKitMissing())
        GTEST_SKIP() << "fls (sleuthkit) is not installed";
    if (const std::string missing = orvane::testing::NtfsToolsMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    const std::string image = dir_.file("ntfs.img");
    {
        orvane::testing::NtfsImage ntfs(image, dir_.file("mnt"), 16, "", "streams_interface=windows");
        ASSERT_EQ(ntfs.error(), "");
        std::filesystem::create_directories(ntfs.at("docs/sub"));
        std::ofstream(ntfs.at("docs/a.txt"), std::ios::binary) << "hello\n";
        std::ofstream(ntfs.at("docs/sub/big.bin"), std::ios::binary) << pattern(2 * kMiB + 5, 1);
        std::ofstream(ntfs.at("empty.txt"), std::ios::binary);
        std::ofstream(ntfs.at("docs/a.txt:extra"), std::ios::binary) << "a stream";
        std::ofstream(ntfs.at("docs:folderstream"), std::ios::binary) << "on a folder";
        for (const auto& [name, flags] : {std::pair<std::string, uint32_t>{"readonly.txt", 0x1}, {"hidden.txt", 0x2}}) {
            std::ofstream(ntfs.at(name), std::ios::binary) << name;
            ASSERT_EQ(::setxattr(ntfs.at(name).c_str(), "system.ntfs_attrib", &flags, sizeof flags, 0), 0) << name;
        }
        std::ofstream(ntfs.at("gone.txt"), std::ios::binary) << "deleted";
        std::filesystem::remove(ntfs.at("gone.txt"));
        setTimes(ntfs.at("docs/a.txt"), 1577934245, 1609556645);
        setTimes(ntfs.at("docs/sub"), 1500000000, 1400000000);
        ASSERT_TRUE(ntfs.unmount()) << ntfs.error();
    }
    const std::vector<std::string> theirs = flsBody(image, "C:");
    ASSERT_GE(theirs.size(), 40u);
    const std::string all = [&] {
        std::string text;
        for (const std::string& line : theirs)
            text += line + "\n";
        return text;
    }();
    // The cases the image is made for are in the reference.
    for (const char* part : {"|C:/docs/a.txt|", "|1577934245|1609556645|", "|C:/docs/a.txt:extra|",
                                    "|C:/docs:folderstream|", "|C:/docs/.:folderstream|", "|C:/docs/a.txt ($FILE_NAME)|",
                                    "|r/r-wx-wx-wx|", "|r/rr-xr-xr-x|", "|d/drwxrwxrwx|", "|3373865674|"})
        EXPECT_TRUE(contains(all, part)) << part;

    {
        SCOPED_TRACE("--image");
        EXPECT_EQ(bodyFile({"--image", image}, {"--prefix", "C:"}), theirs);
    }
    {
        SCOPED_TRACE("stored disk");
        EXPECT_EQ(bodyFile({wrap(image), "disks/disk0.img"}, {"--prefix", "C:"}), theirs);
    }

    const std::vector<std::string> hashed = bodyFile({"--image", image}, {"--prefix", "C:", "--hash", "md5"});
    ASSERT_EQ(hashed.size(), theirs.size());
    // The MD5 column carries each file's own data (the unnamed $DATA line), 0
    // elsewhere; the other columns are as before.
    std::vector<std::string> rest;
    std::map<std::string, std::string> md5ByName;
    for (const std::string& line : hashed) {
        SCOPED_TRACE(line);
        const auto ours = fields(line);
        ASSERT_EQ(ours.size(), 11u);
        rest.push_back("0" + line.substr(line.find('|')));
        const std::string& name = ours[1];
        const bool ownData = contains(ours[2], "-128-") && name.find(':', 2) == std::string::npos;
        if (ownData) {
            EXPECT_EQ(ours[0].size(), 32u);
            md5ByName[name] = ours[0];
        } else {
            EXPECT_EQ(ours[0], "0");
        }
    }
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, theirs);
    EXPECT_EQ(md5ByName["C:/docs/a.txt"], "b1946ac92492d2347c6235b4d2611184");
    EXPECT_EQ(md5ByName["C:/empty.txt"], "d41d8cd98f00b204e9800998ecf8427e");
}

// ext2, ext3 and ext4 made by mke2fs -d from a tree whose files have their
// own owners, modes (set-user-id, sticky, private) and times: every line fls
// writes for a file or folder is written here. Large inodes keep a birth
// time, which fills the crtime column. The ext reader lists files and
// folders only: fls's lines for the symbolic link and the pipe in the tree
// (types l and p) have none here, and are left out of the comparison.
class ExtTimeline : public Timeline, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExtTimeline, BodyFileHoldsTheLinesFlsWrites)
{
    if (sleuthKitMissing() || !orvane::testing::ToolAvailable("mke2fs"))
        GTEST_SKIP() << "fls (sleuthkit) or mke2fs is not installed";
    if (::geteuid() != 0)
        GTEST_SKIP() << "setting other owners on the tree needs root";
    const std::string tree = dir_.file("tree");
    orvane::testing::WriteTreeFile(tree + "/docs/a.txt", "hello\n");
    orvane::testing::WriteTreeFile(tree + "/docs/tool", "#!/bin/sh\n");
    orvane::testing::WriteTreeFile(tree + "/private/key", "secret");
    orvane::testing::WriteTreeFile(tree + "/big.bin", pattern(kMiB + 3, 2));
    std::filesystem::create_directories(tree + "/shared");
    ASSERT_EQ(::chmod((tree + "/docs/tool").c_str(), 04755), 0);
    ASSERT_EQ(::chmod((tree + "/shared").c_str(), 01777), 0);
    ASSERT_EQ(::chmod((tree + "/private/key").c_str(), 0600), 0);
    ASSERT_EQ(::chown((tree + "/private/key").c_str(), 1234, 5678), 0);
    ASSERT_EQ(::chown((tree + "/private").c_str(), 70000, 80000), 0);   // past 16 bits
    std::filesystem::create_symlink("docs/a.txt", tree + "/link");
    ASSERT_EQ(::mkfifo((tree + "/pipe").c_str(), 0644), 0);
    setTimes(tree + "/docs/a.txt", 1577934245, 1609556645);
    setTimes(tree + "/docs", 1500000000, 1400000000);

    const std::string image = dir_.file(std::string(GetParam()) + ".img");
    orvane::testing::ExtImageOptions options;
    options.type = GetParam();
    ASSERT_EQ(orvane::testing::MakeExtImage(tree, image, options), "");
    std::vector<std::string> theirs;
    std::string all;
    for (const std::string& line : flsBody(image, "/mnt/")) {
        all += line + "\n";
        const std::string mode = fields(line).at(3);
        if (mode[0] == 'r' || mode[0] == 'd')
            theirs.push_back(line);
    }
    EXPECT_TRUE(contains(all, "|/mnt/link -> docs/a.txt|")) << all;
    EXPECT_TRUE(contains(all, "|/mnt/pipe|")) << all;
    for (const char* part : {"|/mnt/docs/tool|", "|r/rrwsr-xr-x|", "|d/drwxrwxrwt|", "|r/rrw-------|1234|5678|",
                                    "|70000|80000|", "|1577934245|1609556645|", "|1500000000|1400000000|"})
        EXPECT_TRUE(contains(all, part)) << part;

    EXPECT_EQ(bodyFile({"--image", image}, {"--prefix", "/mnt/"}), theirs);
    // Without a prefix the paths start at "/", as fls -m "" writes them.
    const std::vector<std::string> bare = bodyFile({"--image", image}, {});
    ASSERT_FALSE(bare.empty());
    EXPECT_EQ(fields(bare.front())[1].substr(0, 1), "/");
}

INSTANTIATE_TEST_SUITE_P(Timeline, ExtTimeline, ::testing::Values("ext2", "ext3", "ext4"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Each file's digests are those sha256sum, sha1sum and md5sum give its
// extracted bytes (an empty file, a sparse file, a file of several MiB);
// folders get none; the table shows the same digests as the JSON.
TEST_F(Timeline, DiskHashesAreThoseOfTheExtractedFiles)
{
    if (!orvane::testing::ToolAvailable("mke2fs") || !HaveProgram("sha256sum") || !HaveProgram("md5sum")
        || !HaveProgram("sha1sum"))
        GTEST_SKIP() << "mke2fs or coreutils' checksum tools are not installed";
    const std::string tree = dir_.file("tree");
    orvane::testing::WriteTreeFile(tree + "/docs/readme.txt", "read me\n");
    orvane::testing::WriteTreeFile(tree + "/docs/empty", "");
    orvane::testing::WriteTreeFile(tree + "/data/big.bin", pattern(3 * kMiB + 123, 2));
    orvane::testing::WriteSparseTreeFile(tree + "/data/sparse.bin", 4 * kMiB, {{0, pattern(5000, 3)}, {3 * kMiB, pattern(7000, 4)}});
    for (int i = 0; i < 40; ++i)
        orvane::testing::WriteTreeFile(tree + "/many/f" + std::to_string(i), pattern(size_t(i) * 1000 + 1, uint32_t(i)));
    const std::string image = dir_.file("ext4.img");
    orvane::testing::ExtImageOptions options;
    options.size = "24M";
    ASSERT_EQ(orvane::testing::MakeExtImage(tree, image, options), "");
    const std::string backup = wrap(image);

    const auto listed = run({"disk", "ls", backup, "disks/disk0.img", "--partition", "0", "-r", "--hash", "sha256,md5,sha1", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::string out = dir_.file("extracted");
    ASSERT_EQ(run({"disk", "extract", "--image", image, "--partition", "0", "/", "-o", out}).status, 0);
    size_t files = 0;
    for (const auto& row : nlohmann::json::parse(listed.out)) {
        const std::string path = row["path"];
        SCOPED_TRACE(path);
        if (row["folder"].get<bool>()) {
            EXPECT_FALSE(row.contains("sha256"));
            continue;
        }
        ++files;
        EXPECT_EQ(row["sha256"], toolDigest("sha256sum", out + "/" + path));
        EXPECT_EQ(row["sha1"], toolDigest("sha1sum", out + "/" + path));
        EXPECT_EQ(row["md5"], toolDigest("md5sum", out + "/" + path));
        EXPECT_FALSE(row.contains("unreadable"));
    }
    EXPECT_EQ(files, 44u);

    const auto text = run({"disk", "ls", "--image", image, "--partition", "0", "docs", "--hash", "sha256"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(contains(text.out, "SHA-256")) << text.out;
    EXPECT_TRUE(contains(text.out, toolDigest("sha256sum", out + "/docs/readme.txt") + "  readme.txt")) << text.out;

    const auto refused = run({"disk", "ls", "--image", image, "--partition", "0", "--hash", "md5,crc32"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, "\"crc32\" is not a digest")) << refused.err;
}

// --match marks exactly the files whose digest the list holds, a list as
// sha256sum writes it (binary marks, upper case and blank lines taken); a
// list of MD5s without --hash computes MD5; a line that is no digest is an
// error naming its line.
TEST_F(Timeline, MatchMarksExactlyTheListedFiles)
{
    if (!orvane::testing::ToolAvailable("mke2fs") || !HaveProgram("sha256sum") || !HaveProgram("md5sum"))
        GTEST_SKIP() << "mke2fs or coreutils' checksum tools are not installed";
    const std::string tree = dir_.file("tree");
    for (int i = 0; i < 6; ++i)
        orvane::testing::WriteTreeFile(tree + "/f" + std::to_string(i), pattern(size_t(i) * 777 + 3, uint32_t(i)));
    orvane::testing::WriteTreeFile(tree + "/sub/copy-of-f2", pattern(2 * 777 + 3, 2));
    const std::string image = dir_.file("ext4.img");
    ASSERT_EQ(orvane::testing::MakeExtImage(tree, image, {}), "");

    // f2 (and its copy) and f4 are known; a digest of nothing here is too.
    std::string sha256List = RunProgram({"sha256sum", "-b", tree + "/f2"}).out + "\n"
        + RunProgram({"sha256sum", tree + "/f4"}).out + std::string(64, 'A') + "  elsewhere\n\n";
    std::transform(sha256List.begin(), sha256List.begin() + 64, sha256List.begin(), ::toupper);
    const std::string list = dir_.file("known.sha256");
    std::ofstream(list) << sha256List;

    const auto marked = run({"disk", "ls", "--image", image, "--partition", "0", "-r", "--hash", "sha256", "--match", list, "--json"});
    ASSERT_EQ(marked.status, 0) << marked.err;
    std::set<std::string> matched, unmatched;
    for (const auto& row : nlohmann::json::parse(marked.out))
        if (!row["folder"].get<bool>())
            (row["match"].get<bool>() ? matched : unmatched).insert(row["path"].get<std::string>());
    EXPECT_EQ(matched, (std::set<std::string>{"f2", "f4", "sub/copy-of-f2"}));
    EXPECT_EQ(unmatched, (std::set<std::string>{"f0", "f1", "f3", "f5"}));

    const auto text = run({"disk", "ls", "--image", image, "--partition", "0", "--hash", "sha256", "--match", list});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(contains(text.out, "Match")) << text.out;
    EXPECT_TRUE(contains(rowOf(text.out, "f2"), " yes ")) << text.out;
    EXPECT_TRUE(contains(rowOf(text.out, "f3"), " no ")) << text.out;

    const std::string md5List = dir_.file("known.md5");
    std::ofstream(md5List) << RunProgram({"md5sum", tree + "/f5"}).out;
    const auto byMd5 = run({"disk", "ls", "--image", image, "--partition", "0", "--match", md5List, "--json"});
    ASSERT_EQ(byMd5.status, 0) << byMd5.err;
    for (const auto& row : nlohmann::json::parse(byMd5.out)) {
        if (row["folder"].get<bool>())
            continue;
        SCOPED_TRACE(row["path"].get<std::string>());
        EXPECT_TRUE(row.contains("md5"));
        EXPECT_FALSE(row.contains("sha256"));
        EXPECT_EQ(row["match"].get<bool>(), row["path"] == "f5");
    }

    const std::string bad = dir_.file("bad.list");
    std::ofstream(bad) << RunProgram({"sha256sum", tree + "/f1"}).out << "\n" << "not-a-digest  f9\n";
    const auto refused = run({"disk", "ls", "--image", image, "--partition", "0", "--match", bad});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, "bad.list, line 3: \"not-a-digest\" is not a digest")) << refused.err;
    EXPECT_EQ(refused.out, "");
}

// A stored disk whose block under big.bin fails its check: big.bin gets no
// digest (JSON "unreadable" with the problem, "unreadable" in the table, MD5
// column 0 in a body file), the other files do, and the listing exits 2 as
// extract does for damaged data.
TEST_F(Timeline, FileThatCannotBeReadWholeGetsNoDigest)
{
    if (!orvane::testing::ToolAvailable("mke2fs") || !HaveProgram("md5sum"))
        GTEST_SKIP() << "mke2fs or md5sum is not installed";
    const std::string tree = dir_.file("tree");
    orvane::testing::WriteTreeFile(tree + "/big.bin", pattern(3 * kMiB, 3));
    orvane::testing::WriteTreeFile(tree + "/small.txt", "small\n");
    const std::string image = dir_.file("ext2.img");
    orvane::testing::ExtImageOptions options;
    options.type = "ext2";
    options.blockSize = 1024;
    options.size = "8M";
    ASSERT_EQ(orvane::testing::MakeExtImage(tree, image, options), "");
    // A byte of big.bin's middle MiB, whose backup block holds nothing else.
    const auto stat = nlohmann::json::parse(run({"disk", "stat", "--image", image, "--partition", "0", "big.bin", "--json"}).out);
    uint64_t at = 0, fileOffset = 0;
    for (const auto& extent : stat["extents"]) {
        const uint64_t bytes = extent["sectors"].get<uint64_t>() * 512;
        if (!extent["hole"].get<bool>() && fileOffset <= 3 * kMiB / 2 && 3 * kMiB / 2 < fileOffset + bytes)
            at = extent["firstLba"].get<uint64_t>() * 512 + (3 * kMiB / 2 - fileOffset);
        fileOffset += bytes;
    }
    ASSERT_GE(at, kMiB);
    const std::string backup = wrap(image, orvane::testing::FileOptions(true));
    const uint64_t stored = built_.blockOffsets.at(built_.files.at("disks/disk0.img").blockstoreIndices.at(at / kMiB)) + at % kMiB;
    const std::vector<uint8_t> bytes = orvane::testing::ReadWholeFile(backup);
    ContainerBuilder::overwrite(backup, stored, {uint8_t(bytes.at(stored) ^ 0x20)});

    const std::vector<std::string> source = {backup, "disks/disk0.img", "--partition", "0"};
    auto args = [&](std::vector<std::string> more) {
        std::vector<std::string> all = {"disk", "ls"};
        all.insert(all.end(), source.begin(), source.end());
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const auto listed = run(args({"--hash", "sha256", "--json"}));
    EXPECT_EQ(listed.status, 2) << listed.err;
    EXPECT_TRUE(contains(listed.err, "big.bin: no digest, not all of its bytes could be read")) << listed.err;
    EXPECT_TRUE(contains(listed.err, "MD5 mismatch")) << listed.err;
    std::map<std::string, nlohmann::json> rows;
    for (const auto& row : nlohmann::json::parse(listed.out))
        rows[row["path"]] = row;
    EXPECT_FALSE(rows["big.bin"].contains("sha256")) << rows["big.bin"];
    EXPECT_TRUE(rows["big.bin"]["unreadable"].get<bool>());
    EXPECT_TRUE(contains(rows["big.bin"]["problem"].get<std::string>(), "damaged")) << rows["big.bin"];
    EXPECT_EQ(rows["small.txt"]["sha256"], orvane::testing::Sha256Hex({'s', 'm', 'a', 'l', 'l', '\n'}));

    const auto text = run(args({"--hash", "md5"}));
    EXPECT_EQ(text.status, 2);
    EXPECT_TRUE(contains(rowOf(text.out, "big.bin"), " unreadable ")) << text.out;

    const auto body = run(args({"-r", "--bodyfile", "--hash", "md5"}));
    EXPECT_EQ(body.status, 2);
    std::map<std::string, std::string> md5ByName;
    for (const std::string& line : sortedLines(body.out))
        md5ByName[fields(line).at(1)] = fields(line).at(0);
    EXPECT_EQ(md5ByName["/big.bin"], "0");
    EXPECT_EQ(md5ByName["/small.txt"], toolDigest("md5sum", tree + "/small.txt"));
    // Without the check the stored bytes are what is hashed.
    const auto unchecked = run(args({"--hash", "sha256", "--no-verify"}));
    EXPECT_EQ(unchecked.status, 0) << unchecked.err;
}

// ls --hash: the backup's stored files hashed as extract writes them; a
// stored file whose block fails its check gets no digest and the listing exits 2.
TEST_F(Timeline, StoredFilesHashAsTheirBytes)
{
    ContainerBuilder builder;
    const std::vector<uint8_t> settings = orvane::testing::PatternData(5000, 1);
    const std::vector<uint8_t> disk = orvane::testing::PatternData(2 * kMiB + 5, 2);
    const std::vector<uint8_t> plain = orvane::testing::NoiseData(kMiB + 17, 3);
    builder.addFile("Config/settings.xml", 3, settings);
    builder.addFile("disk0.img", 5, disk);
    builder.addFile("plain.bin", 3, plain, orvane::testing::FileOptions(true));
    builder.addFile("empty.bin", 3, {});
    const std::string backup = dir_.file("stored.vbk");
    const auto built = builder.write(backup);

    auto md5Hex = [](const std::vector<uint8_t>& bytes) {
        std::string hex = orvane::Md5::ToHex(orvane::Md5::Compute(bytes.data(), bytes.size()));
        std::transform(hex.begin(), hex.end(), hex.begin(), ::tolower);
        return hex;
    };
    const std::map<std::string, std::vector<uint8_t>> expected = {
        {"Config/settings.xml", settings}, {"disk0.img", disk}, {"plain.bin", plain}, {"empty.bin", {}}};
    const auto listed = run({"ls", backup, "-r", "--hash", "md5,sha256", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    size_t files = 0;
    for (const auto& row : nlohmann::json::parse(listed.out)) {
        const auto found = expected.find(row["path"]);
        if (found == expected.end()) {
            EXPECT_FALSE(row.contains("sha256")) << row;
            continue;
        }
        SCOPED_TRACE(found->first);
        ++files;
        EXPECT_EQ(row["sha256"], orvane::testing::Sha256Hex(found->second));
        EXPECT_EQ(row["md5"], md5Hex(found->second));
    }
    EXPECT_EQ(files, expected.size());

    const uint64_t block = built.files.at("plain.bin").blockstoreIndices.at(1);
    const uint64_t offset = built.blockOffsets.at(block) + 5;
    ContainerBuilder::overwrite(backup, offset, {uint8_t(plain.at(kMiB + 5) ^ 0x01)});
    const auto damaged = run({"ls", backup, "-r", "--hash", "sha256"});
    EXPECT_EQ(damaged.status, 2) << damaged.err;
    EXPECT_TRUE(contains(rowOf(damaged.out, "plain.bin"), " unreadable ")) << damaged.out;
    EXPECT_TRUE(contains(damaged.out, orvane::testing::Sha256Hex(disk) + "  disk0.img\n")) << damaged.out;
    EXPECT_TRUE(contains(damaged.err, "/plain.bin: no digest")) << damaged.err;
}

// test13.vbk, written by the backup product: `ls --hash sha256` gives the
// SHA-256 values its README lists, and the NTFS partition Windows wrote on
// its stored disk gives, from the backup, the lines fls writes for the disk
// extracted whole.
TEST_F(Timeline, RealBackupHashesAndTimelineAsTheReferencesReadThem)
{
    const std::string packed = orvane::testing::TestdataFile("test13.vbk.gz");
    if (packed.empty())
        GTEST_SKIP() << "sample container not present";
    const auto unpacked = RunProgram({"gzip", "-dc", packed});
    ASSERT_EQ(unpacked.status, 0);
    const std::string backup = dir_.file("test13.vbk");
    orvane::testing::WriteWholeFile(backup, std::vector<uint8_t>(unpacked.out.begin(), unpacked.out.end()));

    const std::map<std::string, std::string> readme = {
        {"digest_47d9f323-442b-433d-bd4f-1ecb3fa97351", "d6f9dced7c58628a4648e1a5ed349609f11cefb0ac6721c35c5f943ac18aaf10"},
        {"8b14f74c-360d-4d7a-98f7-7f4c5e737eb7", "e9ed281cf9c2fe1745e4eb9c926c1a64bd47569c48be511c5fdf6fd5793e5a77"},
        {"GuestMembers.xml", "18228ae41c1e7ddb23ee6cfe49c9e2c1cdfe99393b45f20d7fbbdb5d247938b4"},
        {"BackupComponents.xml", "a9615b1cbce437074235ac194681d42e1f018f1c804277293dc24d4dd90eb504"},
        {"summary.xml", "c93e3460a4495a96047fd8c1c80c3169782207e106cc3b5f5d9b5edae68eb3d9"}};
    const auto listed = run({"ls", backup, "-r", "--hash", "sha256", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::map<std::string, std::string> ours;
    std::string disk;
    for (const auto& row : nlohmann::json::parse(listed.out))
        if (row.contains("sha256")) {
            ours[row["name"]] = row["sha256"];
            if (row["name"] == "8b14f74c-360d-4d7a-98f7-7f4c5e737eb7")
                disk = row["path"];
        }
    EXPECT_EQ(ours, readme);

    if (sleuthKitMissing())
        GTEST_SKIP() << "fls (sleuthkit) is not installed";
    const std::string image = dir_.file("test13-disk.img");
    ASSERT_EQ(run({"extract", backup, disk, "-o", image}).status, 0);
    std::vector<std::string> theirs;
    for (const std::string& line : sortedLines(RunProgram({"fls", "-o", "128", "-r", "-m", "C:", image}, {}, 300).out))
        if (!flsOnly(line))
            theirs.push_back(line);
    ASSERT_GE(theirs.size(), 30u);
    EXPECT_EQ(bodyFile({backup, disk}, {"--prefix", "C:"}), theirs);
}
