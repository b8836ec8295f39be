// The NTFS reader on volumes made by mkntfs and written through ntfs-3g: the
// tree it lists, the node numbers The Sleuth Kit gives, and every file's bytes
// as written, through holes, many fragments and attribute lists. Then the same
// volumes with records damaged in memory, and reads the disk cannot deliver.

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sys/xattr.h>
#include <unistd.h>

#include "ByteSpan.h"
#include "LocalImageSource.h"
#include "MemorySource.h"
#include "NodeData.h"
#include "NtfsFormat.h"
#include "NtfsImage.h"
#include "NtfsRecord.h"
#include "NtfsVolume.h"
#include "ProblemRangeSource.h"
#include "TempDir.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::NtfsImage;
using orvane::testing::PatternData;
using orvane::testing::ProblemRangeSource;
using orvane::testing::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the bytes to a fresh or truncated file. The ASSERTs end only this helper on failure, so
// the caller keeps running.
void WriteBytes(const std::string& path, const Bytes& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())) << path;
    ::close(fd);
}

// Copies the characters with no terminator, so "abc" gives three bytes.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A volume written once per process and kept for every test that reads it.
struct WrittenVolume {
    // Owns the temporary folder that holds the image. It stays alive in the static cache until the
    // process ends, so every test reads the same image file.
    std::unique_ptr<TempDir> dir;
    // Path of the raw NTFS image inside dir. It is empty while the volume could not be made.
    std::string image;
    std::map<std::string, Bytes> files;      // path from the root -> the bytes written
    std::string error;                       // why the volume could not be made
};

// Files of every kind a reader meets, in folders of every size.
void WriteTree(NtfsImage& ntfs, WrittenVolume& volume)
{
    // Creates any missing parent folders through the mount, writes the file, and records the
    // expected bytes under the same root-relative path that Lookup takes later.
    auto add = [&](const std::string& path, const Bytes& bytes) {
        std::filesystem::create_directories(std::filesystem::path(ntfs.at(path)).parent_path());
        WriteBytes(ntfs.at(path), bytes);
        volume.files[path] = bytes;
    };
    // Each write is recorded, so EveryFileReadsBackAsWritten checks every file below except link,
    // the alternate stream and packed/hello.txt, which are not added to volume.files.
    add("tiny.txt", Text("abc"));
    add("empty.txt", {});
    add("medium.bin", PatternData(100000, 1));
    add("nested/a/b/c/deep.txt", Text("deep down"));
    // 300 files with sizes i*37 % 3000. For example, i = 100 gives 3700 % 3000 = 700 bytes.
    // FolderOfManyFilesListsEveryIndexRecordOnce checks these sizes again.
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/file-%03d.txt", i);
        add(name, PatternData(size_t(i) * 37 % 3000, uint32_t(i)));
    }
    // Names in two-, three- and four-byte UTF-8 sequences, to check that names survive the trip
    // from NTFS UTF-16 to the listed strings.
    add("caf\xc3\xa9.txt", Text("caf\xc3\xa9"));
    add("\xc3\xbc" "ber/inside.txt", Text("inside"));
    add("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", PatternData(5000, 9));
    add("emoji-\xf0\x9f\x98\x80.txt", Text("smile"));
    // The xattr gives this file a second, short DOS name. The root test expects only the long name
    // to be listed.
    add("Long name for dos.txt", Text("has a DOS name too"));
    ::setxattr(ntfs.at("Long name for dos.txt").c_str(), "system.ntfs_dos_name", "LONGNA~1.TXT", 12, 0);
    add("streams.txt", Text("main stream"));
    ::setxattr(ntfs.at("streams.txt").c_str(), "user.alt", "alternate data", 14, 0);
    ::symlink("tiny.txt", ntfs.at("link").c_str());

    // Two written pieces far apart: the rest of the file is holes.
    Bytes sparse(5 * 1048576 + 100, 0);
    // The file is 5 MiB + 100 bytes. 5000 bytes sit at 1 MiB and 100 bytes at 5 MiB, so the second
    // piece ends exactly at the file's end and everything else reads as zeros.
    const Bytes first = PatternData(5000, 21), second = PatternData(100, 22);
    std::copy(first.begin(), first.end(), sparse.begin() + 1048576);
    std::copy(second.begin(), second.end(), sparse.begin() + 5 * 1048576);
    // The file is written with pwrite at the two offsets only, never touching the gaps, so ntfs-3g
    // can leave them unallocated. The zero-filled copy above is only the expected result.
    const int fd = ::open(ntfs.at("sparse.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, first.data(), first.size(), 1048576), ssize_t(first.size()));
    ASSERT_EQ(::pwrite(fd, second.data(), second.size(), 5 * 1048576), ssize_t(second.size()));
    ::close(fd);
    // The expected bytes are recorded by hand because this file bypasses add.
    volume.files["sparse.bin"] = sparse;

    // Files made in a folder marked compressed are stored compressed.
    std::filesystem::create_directories(ntfs.at("packed"));
    const uint32_t compressedFolder = 0x10000810;   // big-endian below, as ntfs-3g takes it
    // Splits the flag word into four bytes, most significant first, to match the byte order the
    // _be attribute name asks for.
    const uint8_t flags[4] = {uint8_t(compressedFolder >> 24), uint8_t(compressedFolder >> 16),
                              uint8_t(compressedFolder >> 8), uint8_t(compressedFolder)};
    ::setxattr(ntfs.at("packed").c_str(), "system.ntfs_attrib_be", flags, 4, 0);
    // 30000 repeats of a 6-byte phrase give 180000 highly compressible bytes.
    // CompressedFileIsReportedNotHandedOutAsData checks this size.
    Bytes repeated;
    for (int i = 0; i < 30000; ++i)
        repeated.insert(repeated.end(), {'h', 'e', 'l', 'l', 'o', ' '});
    // Written without add, so it is not in volume.files. A compressed file is not expected to read
    // back.
    WriteBytes(ntfs.at("packed/hello.txt"), repeated);
}

// Writes `count` one-cluster files frag/s0.. and fills what is left of the
// volume, then frees every other file: the free space is then single-cluster
// holes. The files kept are added to `volume`.
void FillAndFreeEveryOther(NtfsImage& ntfs, WrittenVolume& volume, int count)
{
    // The s files come first so they take the low free space. The filler then takes the rest,
    // leaving each freed s file as an isolated hole between neighbours that stay in use.
    std::filesystem::create_directories(ntfs.at("frag"));
    const Bytes cluster(4096, 'z');
    // Each file is 4096 bytes. With 1024-byte clusters this is four clusters, so the holes are
    // four clusters wide rather than one.
    for (int i = 0; i < count; ++i)
        WriteBytes(ntfs.at("frag/s" + std::to_string(i)), cluster);
    // The filler writes 64 KiB chunks until a write fails, normally when the volume is full, or
    // for at most 4096 chunks (256 MiB).
    const int fd = ::open(ntfs.at("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const Bytes chunk(65536, 'f');
    for (int i = 0; i < 4096 && ::write(fd, chunk.data(), chunk.size()) > 0; ++i) {
    }
    ::close(fd);
    // Removes the even-numbered files. For count 3000 this frees 1500 holes and keeps 1500 files,
    // the number FileSpreadOverExtensionRecordsReadsInFull expects in frag.
    for (int i = 0; i < count; i += 2)
        std::filesystem::remove(ntfs.at("frag/s" + std::to_string(i)));
    // Only the odd-numbered files survive, so only those are expected on the volume.
    for (int i = 1; i < count; i += 2)
        volume.files["frag/s" + std::to_string(i)] = cluster;
}

// A file written into the holes: over a thousand fragments, more runs than one
// record holds, so its $DATA is spread over extension records through an
// attribute list.
void WriteFragmented(NtfsImage& ntfs, WrittenVolume& volume)
{
    // Writes 3000 files and keeps 1500, so the freed space is 1500 separate holes.
    FillAndFreeEveryOther(ntfs, volume, 3000);
    // 1400 clusters of 4096 plus 123 bytes: 5734523 bytes that can only land in the holes. This
    // forces hundreds of runs, and the test asks for more than 500 extents.
    const Bytes big = PatternData(1400 * 4096 + 123, 77);
    WriteBytes(ntfs.at("big.bin"), big);
    volume.files["big.bin"] = big;
}

// More new files than were freed: the $MFT grows into the holes, so its own
// runs need an attribute list and its records lie in many extents.
void WriteMftFragmented(NtfsImage& ntfs, WrittenVolume& volume)
{
    // Writes 2000 files and frees 1000, so the $MFT must extend into scattered holes once its
    // reserved space runs out.
    FillAndFreeEveryOther(ntfs, volume, 2000);
    std::filesystem::create_directories(ntfs.at("more"));
    // 4000 new small files need more records than the freed holes and the initial $MFT provide.
    // Each file holds its own decimal index, so a misread record shows up as wrong content.
    for (int i = 0; i < 4000; ++i) {
        const std::string path = "more/m" + std::to_string(i);
        WriteBytes(ntfs.at(path), Text(std::to_string(i)));
        volume.files[path] = Text(std::to_string(i));
    }
}

enum class Layout { Tree, Fragmented, MftFragmented };

// Builds each (layout, cluster size) volume at most once per process. Later calls return the
// cached result, including a cached error, so a missing tool or failed mkntfs skips every
// dependent test without retrying.
const WrittenVolume& Volume(Layout layout, int clusterBytes)
{
    // Function-local static: the images and their temporary folders are created on first use and
    // live until the process exits.
    static std::map<std::pair<Layout, int>, WrittenVolume> volumes;
    WrittenVolume& volume = volumes[{layout, clusterBytes}];
    // A volume counts as built once dir is set or error is non-empty. Either way it is never
    // rebuilt.
    if (volume.dir || !volume.error.empty())
        return volume;
    // The error is set before anything else. An empty result means the tools are present and
    // building proceeds.
    volume.error = orvane::testing::NtfsToolsMissing();
    if (!volume.error.empty())
        return volume;
    volume.dir = std::make_unique<TempDir>();
    volume.image = volume.dir->file("ntfs.img");
    // Size per layout in MiB. The fragmenting layouts rely on the filler using up the space, so
    // the size bounds how long filling takes.
    const int mebibytes = layout == Layout::Tree ? 48 : layout == Layout::Fragmented ? 64 : 32;
    // The cluster size reaches mkntfs through its -c option. Only the Tree layout is mounted with
    // the compression option, which the packed folder needs.
    NtfsImage ntfs(volume.image, volume.dir->file("mnt"), mebibytes, "-c " + std::to_string(clusterBytes),
                   layout == Layout::Tree ? "compression" : "");
    if (!ntfs.error().empty()) {
        volume.error = ntfs.error();
        return volume;
    }
    if (layout == Layout::Tree)
        WriteTree(ntfs, volume);
    else if (layout == Layout::Fragmented)
        WriteFragmented(ntfs, volume);
    else
        WriteMftFragmented(ntfs, volume);
    // Unmounting flushes ntfs-3g's writes to the image. The reader opens the image only after
    // this, and a failed unmount is kept as the volume's error.
    if (!ntfs.unmount())
        volume.error = ntfs.error();
    return volume;
}

// The node at `path`, found by listing the folders from the root; -1 when a part is not listed.
int64_t Lookup(NtfsVolume& volume, const std::string& path)
{
    // Walks the path one component at a time from the root. Each folder is read with readNode and
    // the next node number is taken from its matching entry.
    uint64_t current = volume.rootNode();
    size_t at = 0;
    // The <= lets the last component, which has no slash after it, run once. For "tiny.txt", slash
    // becomes 8, the part is the whole name, and at becomes 9, which ends the loop.
    while (at <= path.size()) {
        // find returns npos when there is no more slash. min clamps it to the string's end.
        const size_t slash = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, slash - at);
        NodeRecord folder;
        if (!volume.readNode(current, folder).ok())
            return -1;
        const auto entry = std::find_if(folder.entries.begin(), folder.entries.end(),
                                        [&](const NodeEntry& e) { return e.name == part; });
        // Matching is exact, byte for byte. A name that differs only in case or normalisation is
        // not found.
        if (entry == folder.entries.end())
            return -1;
        current = entry->node;
        at = slash + 1;
    }
    return int64_t(current);
}

// Reads the node's whole logical size from offset 0. The read result is handed back through the
// optional pointer for tests that check it.
Bytes ReadAll(const ByteSource& disk, const NodeRecord& node, ReadResult* result = nullptr)
{
    // The buffer is prefilled with a non-zero marker, so bytes the read never writes, such as
    // holes left unfilled, fail the comparison with the expected data.
    Bytes data(node.size, 0xEE);
    const ReadResult read = ReadNodeData(disk, node, 0, data.size(), data.data());
    if (result)
        *result = read;
    return data;
}

// Lists the entry names of a folder node, sorted.
std::vector<std::string> Names(const NodeRecord& node)
{
    std::vector<std::string> names;
    for (const NodeEntry& entry : node.entries)
        names.push_back(entry.name);
    // Sorting lets the tests check first and last names directly and find duplicates with
    // adjacent_find.
    std::sort(names.begin(), names.end());
    return names;
}

bool Holds(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Parameterised by cluster size in bytes. Each test picks a layout in mount, and the image for
// that (layout, cluster size) pair is shared across tests.
class NtfsVolumeOnDisk : public ::testing::TestWithParam<int> {
protected:
    // Opens the cached image for this layout and cluster size, then mounts the NTFS reader at byte
    // offset 0.
    void mount(Layout layout)
    {
        written_ = &Volume(layout, GetParam());
        if (!written_->error.empty())
            GTEST_SKIP() << written_->error;
        // The comparison uses Text() rather than ok(), so a failure prints the reason.
        ASSERT_EQ(disk_.open(written_->image).Text(), "ok");
        volume_ = std::make_unique<NtfsVolume>(disk_);
        ASSERT_EQ(volume_->mount(0).Text(), "ok");
        // Checks that the boot sector's geometry was read as the cluster size mkntfs was given.
        ASSERT_EQ(volume_->clusterBytes(), uint64_t(GetParam()));
    }

    // Points into Volume's static cache. It is never owned and stays valid for the whole process.
    const WrittenVolume* written_ = nullptr;
    // Must outlive volume_, which is built on it. Members are destroyed in reverse order, so
    // volume_ goes first.
    LocalImageSource disk_;
    std::unique_ptr<NtfsVolume> volume_;
};

} // namespace

// Node 5 is the NTFS root, and it lists itself as ".".
TEST_P(NtfsVolumeOnDisk, RootListsTheSystemFilesAndTheTreeWithLongNamesOnly)
{
    mount(Layout::Tree);
    NodeRecord root;
    ASSERT_TRUE(volume_->readNode(volume_->rootNode(), root).ok());
    EXPECT_TRUE(root.problem.ok()) << root.problem.Text();
    EXPECT_TRUE(root.isFolder);
    EXPECT_TRUE(root.inUse);
    EXPECT_EQ(root.nodeNumber, 5u);
    EXPECT_EQ(root.name, ".");
    const std::vector<std::string> names = Names(root);
    // System files appear in the listing next to the written tree. The reader is not expected to
    // hide $-names.
    for (const char* expected : {"$MFT", "$Bitmap", "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", "$Boot", "$BadClus",
                                 "$Secure", "$UpCase", "$Extend", ".", "tiny.txt", "empty.txt", "medium.bin", "nested",
                                 "many", "caf\xc3\xa9.txt", "\xc3\xbc" "ber", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt",
                                 "emoji-\xf0\x9f\x98\x80.txt", "Long name for dos.txt", "streams.txt", "link", "sparse.bin",
                                 "packed"})
        EXPECT_TRUE(Holds(names, expected)) << expected;
    // The DOS short name set by WriteTree must not appear as an extra entry.
    EXPECT_FALSE(Holds(names, "LONGNA~1.TXT"));
    // Names is sorted, so a name listed twice would sit next to itself.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a name listed twice";

    for (const NodeEntry& entry : root.entries) {
        SCOPED_TRACE(entry.name);
        // Every root entry, "." included, must report the root as its parent.
        EXPECT_EQ(entry.parent, 5u);
        if (entry.name == ".") {
            EXPECT_EQ(entry.node, 5u);
            EXPECT_TRUE(entry.isFolder);
        }
        if (entry.name == "$MFT") {
            EXPECT_EQ(entry.node, 0u);
            EXPECT_TRUE(entry.isSystem);
        }
        if (entry.name == "nested") {
            EXPECT_TRUE(entry.isFolder);
        }
        if (entry.name == "tiny.txt") {
            EXPECT_FALSE(entry.isFolder);
            // A plausible recent Unix-seconds value, checked as a lower bound only.
            EXPECT_GT(entry.modified, 1600000000);   // written today, read in 64 bits
        }
    }
}

// Resolves each path through Lookup and compares the result with the inode that ifind reports for
// the same path.
TEST_P(NtfsVolumeOnDisk, NodeNumbersAgreeWithTheSleuthKit)
{
    mount(Layout::Tree);
    // Skipped when the Sleuth Kit's ifind is not on PATH.
    if (orvane::testing::RunShell("command -v ifind >/dev/null") != 0)
        GTEST_SKIP() << "ifind (The Sleuth Kit) is not installed";
    for (const std::string path : {"tiny.txt", "nested/a/b/c/deep.txt", "many/file-000.txt", "many/file-299.txt",
                                   "caf\xc3\xa9.txt", "emoji-\xf0\x9f\x98\x80.txt", "sparse.bin", "packed/hello.txt"}) {
        SCOPED_TRACE(path);
        // Paths are passed to the Sleuth Kit with a leading slash. Lookup takes them without one.
        const int64_t theirs = orvane::testing::SleuthkitNode(written_->image, "/" + path);
        ASSERT_GE(theirs, 0);
        EXPECT_EQ(Lookup(*volume_, path), theirs);
    }
}

// Walks every recorded file of the Tree layout, resolving it by name and comparing metadata and
// full content with what was written.
TEST_P(NtfsVolumeOnDisk, EveryFileReadsBackAsWritten)
{
    mount(Layout::Tree);
    // The map is keyed by path from the root, so the map order is not the order the files were
    // written in.
    for (const auto& [path, bytes] : written_->files) {
        SCOPED_TRACE(path);
        const int64_t number = Lookup(*volume_, path);
        ASSERT_GE(number, 0);
        NodeRecord node;
        ASSERT_TRUE(volume_->readNode(uint64_t(number), node).ok());
        EXPECT_TRUE(node.problem.ok()) << node.problem.Text();
        EXPECT_FALSE(node.isFolder);
        EXPECT_EQ(node.nodeNumber, uint64_t(number));
        // The node's name is the last path component. When there is no slash, rfind returns npos,
        // npos + 1 wraps to 0, and the whole path is the name.
        EXPECT_EQ(node.name, path.substr(path.rfind('/') + 1));
        EXPECT_EQ(node.size, bytes.size());
        ReadResult read;
        // Compares the whole buffer, so a short read shows up as left-over marker bytes.
        EXPECT_TRUE(ReadAll(disk_, node, &read) == bytes);
        EXPECT_TRUE(read.ok()) << read.Text();
    }
}

// The three bytes of tiny.txt fit inside its file record. They must come back as residentData with
// no disk extents.
TEST_P(NtfsVolumeOnDisk, SmallFilesAreHeldInTheRecordAndNamedStreamsDoNotReplaceTheMainOne)
{
    mount(Layout::Tree);
    NodeRecord tiny;
    ASSERT_TRUE(volume_->readNode(uint64_t(Lookup(*volume_, "tiny.txt")), tiny).ok());
    // Resident data takes no clusters, so no extents are listed.
    EXPECT_TRUE(tiny.extents.empty());
    EXPECT_EQ(tiny.residentData, Text("abc"));
    EXPECT_EQ(tiny.size, 3u);

    NodeRecord streams;
    ASSERT_TRUE(volume_->readNode(uint64_t(Lookup(*volume_, "streams.txt")), streams).ok());
    // Reading the file must return the unnamed $DATA stream, not the user.alt alternate stream
    // that WriteTree added.
    EXPECT_EQ(ReadAll(disk_, streams), Text("main stream"));

    NodeRecord empty;
    ASSERT_TRUE(volume_->readNode(uint64_t(Lookup(*volume_, "empty.txt")), empty).ok());
    // A zero-length file still reads as a clean node with size 0.
    EXPECT_EQ(empty.size, 0u);
    EXPECT_TRUE(empty.problem.ok());
}

// The two written pieces must be stored as data runs. The gaps between them must be listed as hole
// extents and read back as zeros.
TEST_P(NtfsVolumeOnDisk, SparseFileHasHoleExtentsThatReadAsZeros)
{
    mount(Layout::Tree);
    NodeRecord sparse;
    ASSERT_TRUE(volume_->readNode(uint64_t(Lookup(*volume_, "sparse.bin")), sparse).ok());
    EXPECT_TRUE(sparse.sparse);
    // At least two holes: before the first piece and between the two pieces.
    const auto holes = std::count_if(sparse.extents.begin(), sparse.extents.end(), [](const DiskExtent& e) { return e.hole; });
    EXPECT_GE(holes, 2);
    // The data extents hold only what was written, not the megabytes between.
    uint64_t dataSectors = 0;
    for (const DiskExtent& extent : sparse.extents)
        if (!extent.hole)
            dataSectors += extent.sectorCount;
    // The written data is 5100 bytes. Allowing up to 256 KiB covers allocation rounding while
    // still ruling out the roughly 5 MiB a non-sparse file would take.
    EXPECT_LE(dataSectors * 512, uint64_t(4 * 65536));
    // The expected bytes hold zeros everywhere except the two pieces, so this also checks that
    // holes read as zeros.
    EXPECT_TRUE(ReadAll(disk_, sparse) == written_->files.at("sparse.bin"));
}

// A compressed stream must come back as an Unsupported problem with no extents, so its raw
// compressed clusters are never returned as file content.
TEST_P(NtfsVolumeOnDisk, CompressedFileIsReportedNotHandedOutAsData)
{
    mount(Layout::Tree);
    NodeRecord packed;
    ASSERT_TRUE(volume_->readNode(uint64_t(Lookup(*volume_, "packed/hello.txt")), packed).ok());
    // If the installed ntfs-3g stored the file uncompressed, the node is clean and there is
    // nothing to check.
    if (!packed.compressed && packed.problem.ok())
        GTEST_SKIP() << "this ntfs-3g did not compress the file";
    // The problem's wording is checked exactly.
    EXPECT_EQ(packed.problem.problem, ReadProblem::Unsupported);
    EXPECT_EQ(packed.problem.what, "compressed NTFS data");
    // No extents are given out, so ReadNodeData has nothing to copy from.
    EXPECT_TRUE(packed.extents.empty());
    // The logical size is still reported, matching the 30000 x 6 bytes written.
    EXPECT_EQ(packed.size, 180000u);
}

// The 300 entries in many need an index allocation spread over several index records. Each entry
// must be listed exactly once, with its size taken from the index.
TEST_P(NtfsVolumeOnDisk, FolderOfManyFilesListsEveryIndexRecordOnce)
{
    mount(Layout::Tree);
    NodeRecord many;
    ASSERT_TRUE(volume_->readNode(uint64_t(Lookup(*volume_, "many")), many).ok());
    EXPECT_TRUE(many.problem.ok()) << many.problem.Text();
    EXPECT_TRUE(many.isFolder);
    // A size above one 4096-byte index record shows that the index allocation was used and not
    // just the resident root.
    EXPECT_GT(many.size, 4096u) << "the folder should need several index records";
    const std::vector<std::string> names = Names(many);
    ASSERT_EQ(names.size(), 300u);
    EXPECT_EQ(names.front(), "file-000.txt");
    EXPECT_EQ(names.back(), "file-299.txt");
    for (const NodeEntry& entry : many.entries) {
        EXPECT_EQ(entry.parent, many.nodeNumber);
        // "file-042.txt" gives characters 5 to 7, "042", so i is 42 and its expected size is 42*37
        // % 3000 = 1554.
        const int i = std::stoi(entry.name.substr(5, 3));
        EXPECT_EQ(entry.size, uint64_t(i) * 37 % 3000) << entry.name;
    }
}

// On the Fragmented layout, big.bin's runs must be collected from every extension record named in
// its attribute list. The 1500 surviving frag files must each read back as one 4096-byte block of
// 'z'.
TEST_P(NtfsVolumeOnDisk, FileSpreadOverExtensionRecordsReadsInFull)
{
    mount(Layout::Fragmented);
    const int64_t number = Lookup(*volume_, "big.bin");
    ASSERT_GE(number, 0);
    // istat prints the file's attributes. The check is made only when istat produced output.
    const std::string istat = orvane::testing::ShellOutput("istat " + orvane::testing::ShellQuoted(written_->image) + " "
                                                           + std::to_string(number));
    // Confirms that the layout really produced an attribute list. The data checks below run either
    // way.
    if (!istat.empty()) {
        EXPECT_NE(istat.find("$ATTRIBUTE_LIST"), std::string::npos) << "the file was meant to need an attribute list";
    }
    NodeRecord big;
    ASSERT_TRUE(volume_->readNode(uint64_t(number), big).ok());
    EXPECT_TRUE(big.problem.ok()) << big.problem.Text();
    EXPECT_EQ(big.name, "big.bin");
    // Over 500 extents shows that runs from several extension records were joined.
    EXPECT_GT(big.extents.size(), 500u);
    const Bytes& written = written_->files.at("big.bin");
    EXPECT_EQ(big.size, written.size());
    EXPECT_TRUE(ReadAll(disk_, big) == written);

    NodeRecord frag;
    ASSERT_TRUE(volume_->readNode(uint64_t(Lookup(*volume_, "frag")), frag).ok());
    EXPECT_TRUE(frag.problem.ok()) << frag.problem.Text();
    // 3000 files written, even ones removed, so 1500 remain.
    EXPECT_EQ(frag.entries.size(), 1500u);
    // Their records fill the $MFT past its first extent.
    const Bytes cluster(4096, 'z');
    // Each surviving file is read through its own record, whose location the $MFT's extents give.
    for (const NodeEntry& entry : frag.entries) {
        NodeRecord file;
        ASSERT_TRUE(volume_->readNode(entry.node, file).ok()) << entry.name;
        EXPECT_EQ(file.name, entry.name);
        EXPECT_TRUE(ReadAll(disk_, file) == cluster) << entry.name;
    }
}

// On the MftFragmented layout, the $MFT itself must be spread over more than ten extents. Every
// one of the 4000 new records must still be found and read.
TEST_P(NtfsVolumeOnDisk, FragmentedMftMapsEveryRecord)
{
    mount(Layout::MftFragmented);
    // mount read the $MFT's own record, so its extents are available without a readNode call.
    const NodeRecord& mft = volume_->mftNode();
    EXPECT_EQ(mft.name, "$MFT");
    // More than ten extents shows that the $MFT grew into the freed holes.
    EXPECT_GT(mft.extents.size(), 10u) << "the $MFT was meant to grow into freed clusters";
    NodeRecord more;
    ASSERT_TRUE(volume_->readNode(uint64_t(Lookup(*volume_, "more")), more).ok());
    EXPECT_TRUE(more.problem.ok()) << more.problem.Text();
    ASSERT_EQ(more.entries.size(), 4000u);
    for (const NodeEntry& entry : more.entries) {
        NodeRecord file;
        ASSERT_TRUE(volume_->readNode(entry.node, file).ok()) << entry.name;
        EXPECT_TRUE(file.problem.ok()) << file.problem.Text();
        EXPECT_EQ(file.name, entry.name);
        // Each file's content is its own number, so a record mapped to the wrong place gives the
        // wrong text.
        EXPECT_EQ(ReadAll(disk_, file), written_->files.at("more/" + entry.name)) << entry.name;
    }
    // If ifind is present, the last file written, the one most likely to sit in a late $MFT
    // extent, must have the same node number in both tools.
    if (orvane::testing::RunShell("command -v ifind >/dev/null") == 0) {
        EXPECT_EQ(Lookup(*volume_, "more/m3999"), orvane::testing::SleuthkitNode(written_->image, "/more/m3999"));
    }
}

// Every folder of a fragmented volume lists, and every entry's node reads
// whole. How fast is measured by orvane_bench_ntfs_listing against fls -r.
TEST_P(NtfsVolumeOnDisk, RecursiveListingReadsEveryNode)
{
    // Depth-first walk over all folders using an explicit stack. Each listed entry's node is also
    // read once.
    mount(Layout::Fragmented);
    // Stack of folder nodes still to list, seeded with the root.
    std::vector<uint64_t> folders{volume_->rootNode()};
    // Folders already queued. "." points back to its own folder, so without this set the walk
    // would never end.
    std::set<uint64_t> seen{volume_->rootNode()};
    size_t listed = 0;
    while (!folders.empty()) {
        NodeRecord folder;
        ASSERT_TRUE(volume_->readNode(folders.back(), folder).ok()) << "node " << folders.back();
        folders.pop_back();
        for (const NodeEntry& entry : folder.entries) {
            ++listed;
            NodeRecord child;
            EXPECT_TRUE(volume_->readNode(entry.node, child).ok()) << "node " << entry.node;
            // insert(...).second is true only on first sight, so each folder is pushed once.
            if (entry.isFolder && seen.insert(entry.node).second)
                folders.push_back(entry.node);
        }
    }
    // Includes the 1500 files in frag, plus system files and the other folders.
    EXPECT_GE(listed, 1500u);
}

// Runs every NtfsVolumeOnDisk test with 4096- and 1024-byte clusters. The tests are named
// Cluster4096 and Cluster1024.
INSTANTIATE_TEST_SUITE_P(ClusterSizes, NtfsVolumeOnDisk, ::testing::Values(4096, 1024),
                         [](const ::testing::TestParamInfo<int>& info) { return "Cluster" + std::to_string(info.param); });

namespace {

// A tree volume in memory, to be damaged by the test.
class DamagedVolume : public ::testing::Test {
protected:
    // Loads the cached 4096-cluster Tree image into memory, so each test patches a private copy
    // and the shared image file is never changed. Node numbers for tiny.txt and many are found on
    // the intact disk.
    void SetUp() override
    {
        const WrittenVolume& written = Volume(Layout::Tree, 4096);
        if (!written.error.empty())
            GTEST_SKIP() << written.error;
        // A fresh copy is made for every test, so damage from one test never reaches the next.
        disk_ = std::make_unique<MemorySource>(orvane::testing::ReadWholeFile(written.image));
        NtfsVolume volume(*disk_);
        ASSERT_EQ(volume.mount(0).Text(), "ok");
        // The $MFT node is copied out of the local volume, because that volume is destroyed when
        // SetUp returns.
        mft_ = volume.mftNode();
        ASSERT_FALSE(mft_.extents.empty());
        // Both lookups are done before any damage, since the damaged folders might no longer list
        // them.
        tiny_ = uint64_t(Lookup(volume, "tiny.txt"));
        many_ = uint64_t(Lookup(volume, "many"));
    }

    // Where record `number` lies in the disk (the test volume's $MFT starts contiguous).
    size_t recordOffset(uint64_t number) const
    {
        // A record uses 2 sectors of 512 bytes. Record n ends at sector (n+1)*2, which must lie
        // inside the first extent. For example, record 5 needs 12 sectors.
        EXPECT_LT((number + 1) * 2, mft_.extents[0].sectorCount);
        // The byte offset is the first extent's start sector x 512 plus n x 1024, assuming
        // 1024-byte records.
        return size_t(mft_.extents[0].firstLba * 512 + number * 1024);
    }
    // The offset within record `number` of its first attribute of `type`.
    size_t attributeOffset(uint64_t number, uint32_t type) const
    {
        // The record is parsed from the in-memory image as it now stands.
        const Bytes& bytes = disk_->bytes();
        // Parses the 1024 bytes of record `number` so their attribute offsets can be found.
        const NtfsRecord record(ByteSpan(bytes.data() + recordOffset(number), 1024));
        for (const NtfsAttribute& attribute : record.attributes().list)
            if (attribute.type() == type)
                return attribute.offsetInRecord();
        ADD_FAILURE() << "no attribute " << type;
        return 0;
    }
    // Writes a little-endian 32-bit value straight into the in-memory image.
    void patch32(size_t offset, uint32_t value)
    {
        MutableByteSpan(disk_->bytes().data(), disk_->bytes().size()).setU32le(offset, value);
    }
    // Node `number` as a volume mounted on the damaged disk reads it: read at
    // all (with a problem of its own, perhaps) when `readable`.
    NodeRecord readDamaged(uint64_t number, bool readable)
    {
        // A new volume is mounted on each call, so nothing read before the damage is reused.
        NtfsVolume volume(*disk_);
        EXPECT_EQ(volume.mount(0).Text(), "ok");
        NodeRecord node;
        // The call's ok() must match `readable`. A problem stored on the node can still be
        // reported when the read itself succeeds.
        EXPECT_EQ(volume.readNode(number, node).ok(), readable);
        return node;
    }

    std::unique_ptr<MemorySource> disk_;
    NodeRecord mft_;
    uint64_t tiny_ = 0;
    uint64_t many_ = 0;
};

} // namespace

// Sets tiny.txt's $DATA attribute length to 0x2000, more than its 1024-byte record holds. Parsing
// must stop at that attribute, report Corrupt and keep what was read before it.
TEST_F(DamagedVolume, AttributeRunningPastItsRecordIsReportedAndNotRead)
{
    const size_t data = attributeOffset(tiny_, ntfs::attribute::kData);
    // The patch changes the length field inside the attribute header, at the offset given by the
    // ntfs constants.
    patch32(recordOffset(tiny_) + data + ntfs::attribute::kLength, 0x2000);
    const NodeRecord node = readDamaged(tiny_, true);
    EXPECT_EQ(node.problem.problem, ReadProblem::Corrupt);
    EXPECT_NE(node.problem.what.find("does not fit the record"), std::string::npos) << node.problem.what;
    // $FILE_NAME comes before $DATA in the record, so the name is still read.
    EXPECT_EQ(node.name, "tiny.txt");    // what lies before the damage is still read
    EXPECT_TRUE(node.residentData.empty());
}

// A resident value length of 0x7000 runs past the attribute. The value must be refused, leaving
// the size at 0.
TEST_F(DamagedVolume, ResidentValuePastItsAttributeIsReported)
{
    const size_t data = attributeOffset(tiny_, ntfs::attribute::kData);
    // The value length field of the resident $DATA header is the one patched.
    patch32(recordOffset(tiny_) + data + ntfs::attribute::kValueLength, 0x7000);
    const NodeRecord node = readDamaged(tiny_, true);
    EXPECT_EQ(node.problem.problem, ReadProblem::Corrupt);
    // The refused value sets no size, so size stays 0.
    EXPECT_EQ(node.size, 0u);
}

// Changing the bytes at the end of the first 512-byte stride breaks the match with the update
// sequence number, as if the record had been only partly written.
TEST_F(DamagedVolume, RecordWrittenInPartFailsItsCheck)
{
    // The 32-bit write covers bytes 508 to 511, including the last two bytes of the stride, where
    // the sequence number is kept.
    patch32(recordOffset(tiny_) + 508, 0x12345678);   // the first stride's sequence number
    const NodeRecord node = readDamaged(tiny_, true);
    EXPECT_EQ(node.problem.problem, ReadProblem::Corrupt);
    EXPECT_NE(node.problem.what.find("update sequence"), std::string::npos) << node.problem.what;
}

// Clearing the record's first four bytes removes its signature. readNode must then fail with
// Corrupt and fill no name.
TEST_F(DamagedVolume, RecordThatIsNotAFileRecordGivesAnEmptyNode)
{
    // Offset 0 of a record holds its signature.
    patch32(recordOffset(tiny_), 0);
    const NodeRecord node = readDamaged(tiny_, false);
    EXPECT_EQ(node.problem.problem, ReadProblem::Corrupt);
    EXPECT_TRUE(node.name.empty());
    // Record 2^40 lies far past any $MFT extent, so it must be refused rather than read from an
    // unmapped place.
    const NodeRecord beyond = readDamaged(uint64_t(1) << 40, false);
    EXPECT_NE(beyond.problem.what.find("past the end of the $MFT"), std::string::npos) << beyond.problem.what;
}

// Reads covering tiny.txt's 1024-byte record report Absent. Only that node must fail. The root,
// whose record is elsewhere, still reads cleanly.
TEST_F(DamagedVolume, RecordInABlockTheBackupDoesNotHoldSaysSo)
{
    // The range covers exactly record tiny_, from its first byte to one past its last.
    const ProblemRangeSource disk(*disk_, recordOffset(tiny_), recordOffset(tiny_) + 1024, ReadProblem::Absent);
    NtfsVolume volume(disk);
    ASSERT_TRUE(volume.mount(0).ok());
    NodeRecord node;
    EXPECT_FALSE(volume.readNode(tiny_, node).ok());
    EXPECT_EQ(node.problem.problem, ReadProblem::Absent);
    NodeRecord root;
    // Mounting and other records do not depend on the blocked bytes.
    EXPECT_TRUE(volume.readNode(5, root).ok());
    EXPECT_TRUE(root.problem.ok());
}

// Blocks the first cluster of many's index allocation. The folder must still be read, marked
// Absent, and list fewer entries than the intact read.
TEST_F(DamagedVolume, IndexRecordInABlockTheBackupDoesNotHoldSaysSo)
{
    NtfsVolume intact(*disk_);
    ASSERT_TRUE(intact.mount(0).ok());
    NodeRecord many;
    ASSERT_TRUE(intact.readNode(many_, many).ok());
    // The first cluster of the folder's index allocation, from its run list.
    const size_t allocation = attributeOffset(many_, ntfs::attribute::kIndexAllocation);
    const Bytes& bytes = disk_->bytes();
    const ByteSpan attribute(bytes.data() + recordOffset(many_) + allocation, 0x50);
    // The run list starts at the offset stored in the attribute header.
    const size_t runs = attribute.u16le(ntfs::attribute::kRunListOffset);
    // In an NTFS run header, the low nibble is the byte width of the run length and the high
    // nibble is the byte width of the cluster offset.
    const uint8_t header = attribute.u8(runs);
    uint64_t cluster = 0;
    // The first run's offset is absolute and stored little-endian after the length bytes. For
    // header 0x21, one length byte is skipped and two offset bytes are read. The value is not
    // sign-extended, which holds for an offset with a clear top bit.
    for (unsigned i = 0; i < unsigned(header >> 4); ++i)
        cluster |= uint64_t(attribute.u8(runs + 1 + (header & 0x0F) + i)) << (8 * i);
    // Byte range of that cluster, using the 4096-byte clusters of this image.
    const ProblemRangeSource disk(*disk_, cluster * 4096, cluster * 4096 + 4096, ReadProblem::Absent);
    NtfsVolume volume(disk);
    ASSERT_TRUE(volume.mount(0).ok());
    NodeRecord damaged;
    // A missing index block counts as a problem stored on the node, not a failed read.
    EXPECT_TRUE(volume.readNode(many_, damaged).ok());
    EXPECT_EQ(damaged.problem.problem, ReadProblem::Absent);
    // Entries from the unreadable index record are missing. Entries from the rest are still
    // listed.
    EXPECT_LT(damaged.entries.size(), many.entries.size());
}

// Builds a 1 MiB disk with a boot sector for 512-byte sectors, 8 sectors per cluster, 2048 sectors
// and the $MFT at cluster 4, but with no $MFT contents. Each case changes one byte, and mount must
// fail with the listed text.
TEST(NtfsVolumeMount, RefusesWhatIsNotAnNtfsVolumeItCanRead)
{
    // The disk is all zeros, so cluster 4 holds no file record.
    Bytes boot(1 << 20, 0);
    MutableByteSpan out(boot.data(), boot.size());
    out.setU64le(ntfs::boot::kOemId, ntfs::boot::kOemIdValue);
    out.setU16le(ntfs::boot::kBytesPerSector, 512);
    out.setU8(ntfs::boot::kSectorsPerCluster, 8);
    out.setU64le(ntfs::boot::kTotalSectors, 2048);
    out.setU64le(ntfs::boot::kMftCluster, 4);
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        const char* says;
    };
    // A negative clusters-per-record byte means 2^-value bytes: -11 gives 2048. A positive value
    // counts clusters: 2 x 8 x 512 = 8192. Byte kMftCluster+1 = 1 moves the $MFT to cluster 260,
    // sector 2080, past the 2048 sectors.
    const Case cases[] = {
        {"no OEM id", ntfs::boot::kOemId, 'X', "no NTFS boot sector"},
        {"sectors per cluster not a power of two", ntfs::boot::kSectorsPerCluster, 3, "geometry"},
        {"record size of 2048 bytes", ntfs::boot::kClustersPerRecord, uint8_t(-11), "MFT record size 2048"},
        {"record size of 2 clusters", ntfs::boot::kClustersPerRecord, 2, "MFT record size 8192"},
        {"$MFT cluster past the volume", ntfs::boot::kMftCluster + 1, 1, "outside the volume"},
        {"no file record at the $MFT", ntfs::boot::kClustersPerRecord, uint8_t(-10), "not a file record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes disk = boot;
        // Each case starts from 1024-byte records (2^10), so only the byte under test differs from
        // a readable geometry.
        disk[ntfs::boot::kClustersPerRecord] = uint8_t(-10);
        // For the "no file record" case, this writes the same value as the line above, so only the
        // missing record at cluster 4 causes the failure.
        disk[c.offset] = c.value;
        const MemorySource source(disk);
        NtfsVolume volume(source);
        const ReadResult mounted = volume.mount(0);
        EXPECT_FALSE(mounted.ok());
        EXPECT_NE(mounted.what.find(c.says), std::string::npos) << mounted.what;
        NodeRecord node;
        // After a failed mount, readNode must fail too rather than read with a broken geometry.
        EXPECT_FALSE(volume.readNode(5, node).ok());
    }
    // 100 bytes cannot hold a boot sector, so reading one must report Unreadable.
    const MemorySource tooShort(Bytes(100, 0));
    NtfsVolume volume(tooShort);
    EXPECT_EQ(volume.mount(0).problem, ReadProblem::Unreadable) << "a boot sector the disk cannot deliver";
    // A volume offset of UINT64_MAX lies beyond any disk, and mounting there must fail.
    EXPECT_FALSE(volume.mount(UINT64_MAX).ok());
}
