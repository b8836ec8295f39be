// orvane-cli mount: a built container mounted through FUSE and read by plain
// file calls and by the tools a user has (cmp, cp, fls, icat), held against
// `extract` and `disk extract` of the same backup. Skipped where FUSE cannot
// be used.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "CliRunner.h"
#include "ContainerFormat.h"
#include "ExtImage.h"
#include "ExternalTool.h"
#include "MountProcess.h"
#include "PartitionedImage.h"
#include "SleuthKit.h"
#include "TestContainers.h"

using orvane::testing::ContainerBuilder;
using orvane::testing::MountProcess;
using orvane::testing::PatternData;
using orvane::testing::ReadWholeFile;
using orvane::testing::TempDir;

namespace {

// Stored files are cut in blocks of this size. This matches the 1 MiB st_blksize checked below and
// the offset 1048576 named for block 1 in the log.
constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kTable = 1088;                 // blocks per table: a whole sparse table
// 2048 sectors of 512 bytes place p1 1 MiB into the disk. The ext4 image is written there, and fls
// reads the local disk from this sector.
constexpr uint64_t kPartitionStart = 2048;        // LBA of the ext4 partition

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Copies the bytes [from, from + length). Each use keeps the range inside bytes: a 4 KiB page or a
// partition within the disk.
std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, uint64_t from, uint64_t length)
{
    return std::vector<uint8_t>(bytes.begin() + long(from), bytes.begin() + long(from + length));
}

// `length` bytes at `offset` of `path` by pread, or the errno that stopped it.
struct Pread {
    std::vector<uint8_t> bytes;
    int error = 0;
};
// Makes one pread, so near end of file fewer bytes than asked come back. On failure bytes is empty
// and error holds errno; if open fails, no read is tried. The EIO checks rely on the empty bytes.
Pread preadAt(const std::string& path, uint64_t offset, uint64_t length)
{
    Pread result;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    result.bytes.resize(length);
    const ssize_t got = ::pread(fd, result.bytes.data(), length, off_t(offset));
    result.error = got < 0 ? errno : 0;
    result.bytes.resize(got < 0 ? 0 : size_t(got));
    ::close(fd);
    return result;
}

// One container for the whole suite: a partitioned disk with an ext4
// partition, a plain file, a file with a damaged block, an incremental disk
// and a thin disk whose first table is sparse.
struct Backup {
    TempDir dir;
    std::string container, disk, fileSystem;
    std::vector<uint8_t> notes, damaged, increment;
    // Non-empty when the suite cannot run; SetUp then skips every test with this reason.
    std::string skip;
};
// Made in SetUpTestSuite and deleted in TearDownTestSuite. Every test reads the same files, so no
// test may change them.
Backup* backup = nullptr;

// Builds an ext4 image from a small tree, writes it into p1 of a partitioned disk, and packs the
// disk and the other files into one container. A failing ASSERT here returns before container is
// set, which SetUp then reports.
void buildBackup(Backup& b)
{
    if (!orvane::testing::HaveProgram("sfdisk") || !orvane::testing::ToolAvailable("mke2fs")) {
        b.skip = "sfdisk or mke2fs is not installed";
        return;
    }
    const std::string tree = b.dir.file("tree");
    orvane::testing::WriteTreeFile(tree + "/hello.txt", "hello from the backup\n");
    const std::vector<uint8_t> big = PatternData(600 * 1024, 5);
    orvane::testing::WriteTreeFile(tree + "/data/big.bin", std::string(big.begin(), big.end()));
    b.fileSystem = b.dir.file("ext4.img");
    orvane::testing::ExtImageOptions options;
    options.size = "16M";
    ASSERT_EQ(orvane::testing::MakeExtImage(tree, b.fileSystem, options), "");
    b.disk = b.dir.file("disk.img");
    // p1 spans 32768 sectors (16 MiB, the ext4 image's size) from sector 2048. p2 spans 4096
    // sectors (2 MiB) from sector 36864, that is 18 MiB in, inside the 24 MiB disk.
    ASSERT_TRUE(orvane::testing::MakePartitionedImage(
        b.disk, 24 * kMiB, "label: dos\nstart=2048, size=32768, type=83\nstart=36864, size=4096, type=83\n"));
    {
        const std::vector<uint8_t> fs = ReadWholeFile(b.fileSystem);
        std::fstream out(b.disk, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(long(kPartitionStart * 512));
        out.write(reinterpret_cast<const char*>(fs.data()), long(fs.size()));
    }
    ContainerBuilder builder;
    builder.addImageFile("disks/disk0.img", b.disk);
    b.notes = PatternData(3 * kMiB + 1234, 2);
    builder.addFile("docs/notes.bin", 3, b.notes);
    b.damaged = orvane::testing::NoiseData(3 * kMiB + 3000, 11);
    builder.addFile("damaged.bin", 3, b.damaged);
    // The increment holds 1 MiB blocks 0 and 2 of a 4 MiB disk; blocks 1 and 3 are not in it.
    const std::map<uint64_t, std::vector<uint8_t>> held{{0, PatternData(kMiB, 6)}, {2, PatternData(kMiB, 7)}};
    builder.addIncrementDisk("inc.img", 4 * kMiB, held);
    // Expected increment bytes: zeros, with each held block copied in at number * 1 MiB.
    b.increment.assign(4 * kMiB, 0);
    for (const auto& [number, bytes] : held)
        std::copy(bytes.begin(), bytes.end(), b.increment.begin() + long(number * kMiB));
    // A 1090 MiB file with data only in blocks 1088 and 1089, so all 1088 blocks of the first
    // table are holes.
    builder.addSparseFile("thin.img", 5, (kTable + 2) * kMiB,
                          {{kTable, PatternData(kMiB, 8)}, {kTable + 1, PatternData(kMiB, 9)}});
    b.container = b.dir.file("backup.vbk");
    const auto built = builder.write(b.container);
    // Block 1 of damaged.bin: a byte inside its LZ4 payload.
    const uint64_t at = built.blockOffsets.at(built.files.at("damaged.bin").blockstoreIndices.at(1))
        + orvane::format::compressed_block::kHeaderSize + 100000;
    // XOR with 0x5A changes the byte whatever its value, so block 1's check must fail when it is
    // read.
    const uint8_t old = ReadWholeFile(b.container).at(at);
    ContainerBuilder::overwrite(b.container, at, {uint8_t(old ^ 0x5A)});
}

class MountCommand : public ::testing::Test {
protected:
    // Built once for the whole suite, and only when FUSE can be used; otherwise the reason is kept
    // for SetUp.
    static void SetUpTestSuite()
    {
        backup = new Backup;
        backup->skip = orvane::testing::FuseUnavailable();
        if (backup->skip.empty())
            buildBackup(*backup);
    }
    static void TearDownTestSuite()
    {
        delete backup;
        backup = nullptr;
    }
    // Each test gets its own empty mount point under its own TempDir.
    void SetUp() override
    {
        if (!backup->skip.empty())
            GTEST_SKIP() << backup->skip;
        ASSERT_FALSE(backup->container.empty()) << "the backup could not be built";
        point_ = dir_.file("mnt");
        std::filesystem::create_directory(point_);
    }

    // Mounts the suite's backup at point_ in the foreground.
    std::unique_ptr<MountProcess> mount(const std::vector<std::string>& extra = {})
    {
        // Readiness is only an EXPECT, so a failed start still returns the process, and its log is
        // available to the caller's checks.
        auto process = std::make_unique<MountProcess>(dir_.file("work"), backup->container, point_,
                                                      dir_.file("mount.err"), extra);
        EXPECT_TRUE(process->Ready()) << process->Log();
        return process;
    }
    std::string at(const std::string& path) const { return point_ + "/" + path; }
    CommandResult run(const std::vector<std::string>& args) { return RunCli(dir_.path(), args); }
    // Runs orvane-cli extract of one stored path into the test's file "extracted", which each call
    // overwrites.
    std::vector<uint8_t> extracted(const std::string& path)
    {
        const auto r = run({"extract", backup->container, path, "-o", dir_.file("extracted")});
        EXPECT_EQ(r.status, 0) << r.err;
        return ReadWholeFile(dir_.file("extracted"));
    }

    TempDir dir_;
    std::string point_;
};

} // namespace

TEST_F(MountCommand, EveryStoredFileAndPartitionReadsAsExtractAndTheDiskGiveThem)
{
    const auto process = mount();
    // Each stored path read through the mount must equal what extract writes. notes.bin is also
    // held against the bytes given to the builder.
    for (const char* path : {"disks/disk0.img", "docs/notes.bin"}) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> want = extracted(path);
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(ReadWholeFile(at(path)), want);
    }
    EXPECT_EQ(ReadWholeFile(at("docs/notes.bin")), backup->notes);
    const std::vector<uint8_t> disk = ReadWholeFile(backup->disk);
    struct Case {
        const char* path;
        uint64_t firstLba, sectors;
    };
    // Each partition must be exactly its sector range of the local disk. For example, p1 is 32768
    // * 512 = 16 MiB starting at byte 2048 * 512 = 1 MiB.
    for (const Case& c : {Case{"disks/disk0.img.parts/p1", 2048, 32768}, Case{"disks/disk0.img.parts/p2", 36864, 4096}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(std::filesystem::file_size(at(c.path)), c.sectors * 512);
        EXPECT_EQ(ReadWholeFile(at(c.path)), slice(disk, c.firstLba * 512, c.sectors * 512));
    }
    struct stat st {}, container {};
    ASSERT_EQ(::stat(at("docs/notes.bin").c_str(), &st), 0);
    ASSERT_EQ(::stat(backup->container.c_str(), &container), 0);
    EXPECT_EQ(st.st_mtime, container.st_mtime) << "the items carry no times: the container's";
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    // The write open must be refused by the read-only file system itself, not by the 0444 mode,
    // which is why errno must be EROFS.
    EXPECT_EQ(::open(at("docs/notes.bin").c_str(), O_WRONLY), -1);
    EXPECT_EQ(errno, EROFS);
}

TEST_F(MountCommand, TheSleuthKitReadsTheMountedPartitionAsTheDiskCommandsDo)
{
    if (!orvane::testing::HaveProgram("fls") || !orvane::testing::HaveProgram("icat"))
        GTEST_SKIP() << "sleuthkit is not installed";
    const auto process = mount();
    const std::string p1 = at("disks/disk0.img.parts/p1");
    // fls on the mounted p1 at offset 0 and on the local disk at sector 2048 must list the same
    // paths, inode numbers and sizes in the same order.
    const auto mounted = orvane::testing::FlsEntries(p1, 0);
    const auto local = orvane::testing::FlsEntries(backup->disk, kPartitionStart);
    ASSERT_FALSE(mounted.empty());
    ASSERT_EQ(mounted.size(), local.size());
    uint64_t bigNode = 0;
    for (size_t i = 0; i < mounted.size(); ++i) {
        EXPECT_EQ(mounted[i].path, local[i].path);
        EXPECT_EQ(mounted[i].node, local[i].node);
        EXPECT_EQ(mounted[i].size, local[i].size);
        // big.bin's inode number, kept for icat below.
        if (mounted[i].path == "data/big.bin")
            bigNode = mounted[i].node;
    }
    ASSERT_NE(bigNode, 0u);
    // disk extract of the same file from --partition 0 of the stored disk gives the reference
    // bytes for icat through the mount.
    const auto r = run({"disk", "extract", backup->container, "disks/disk0.img", "--partition", "0", "/data/big.bin", "-o",
                        dir_.file("big.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    int status = -1;
    const std::string icat = orvane::testing::IcatData(p1, 0, bigNode, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(icat, slurp(dir_.file("big.bin")));
}

TEST_F(MountCommand, DfShowsTheStoredFilesSizesAllUsed)
{
    const auto process = mount();
    struct statvfs st {};
    ASSERT_EQ(::statvfs(point_.c_str(), &st), 0);
    // The disk, notes.bin, damaged.bin, inc.img and thin.img; the partitions are views of the disk.
    const uint64_t stored = 24 * kMiB + backup->notes.size() + backup->damaged.size() + 4 * kMiB + (kTable + 2) * kMiB;
    EXPECT_EQ(uint64_t(st.f_blocks) * st.f_frsize, (stored + 4095) / 4096 * 4096);
    EXPECT_EQ(st.f_bfree, 0u);
    EXPECT_EQ(st.f_bavail, 0u);
    EXPECT_TRUE(st.f_flag & ST_RDONLY);
}

TEST_F(MountCommand, HolesAreSeenBySeekHoleAndKeptByCp)
{
    const auto process = mount();
    const std::string thin = at("thin.img");
    const uint64_t size = (kTable + 2) * kMiB;
    const int fd = ::open(thin.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct Case {
        uint64_t offset;
        int whence;
        off_t want;
    };
    // Data first appears at 1088 MiB, so SEEK_DATA from 0 jumps there. An offset already inside a
    // hole, or inside data, is its own answer. From 1088 MiB the next hole is the end of file, and
    // SEEK_DATA at the end fails with ENXIO.
    const Case cases[] = {
        {0, SEEK_DATA, off_t(kTable * kMiB)},
        {0, SEEK_HOLE, 0},
        {5 * kMiB + 3, SEEK_HOLE, off_t(5 * kMiB + 3)},
        {kTable * kMiB + 7, SEEK_DATA, off_t(kTable * kMiB + 7)},
        {kTable * kMiB, SEEK_HOLE, off_t(size)},
        {size, SEEK_DATA, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + (c.whence == SEEK_DATA ? " SEEK_DATA" : " SEEK_HOLE"));
        EXPECT_EQ(::lseek(fd, off_t(c.offset), c.whence), c.want);
        if (c.want < 0) {
            EXPECT_EQ(errno, ENXIO);
        }
    }
    ::close(fd);
    // A file with no holes has its only hole at its end.
    const int plain = ::open(at("docs/notes.bin").c_str(), O_RDONLY);
    EXPECT_EQ(::lseek(plain, 0, SEEK_HOLE), off_t(backup->notes.size()));
    ::close(plain);

    const std::string copy = dir_.file("thin.copy");
    // cp --sparse=always leaves holes where it reads zero blocks. With 2 MiB of data, the copy's
    // allocated size must stay under 16 MiB.
    ASSERT_EQ(orvane::testing::RunTool("cp --sparse=always '" + thin + "' '" + copy + "'", 60).status, 0);
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), size);
    EXPECT_LT(uint64_t(st.st_blocks) * 512, 16 * kMiB) << "the holes stay holes";
    // Block 1088 of the copy must still hold the bytes given for block kTable.
    EXPECT_EQ(preadAt(copy, kTable * kMiB, kMiB).bytes, PatternData(kMiB, 8));
}

// Mapped bytes of `path` (PROT_READ with `flags`), or the errno of the failed mapping.
struct Mapping {
    std::vector<uint8_t> bytes;
    int error = 0;
};
// Maps the whole file by its fstat size, copies the bytes out and unmaps. Errors from open, fstat
// or mmap leave bytes empty and errno in error.
Mapping mapped(const std::string& path, int flags)
{
    Mapping result;
    const int fd = ::open(path.c_str(), O_RDONLY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        result.error = errno;
        return result;
    }
    void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, flags, fd, 0);
    if (map == MAP_FAILED) {
        result.error = errno;
    } else {
        const auto* bytes = static_cast<const uint8_t*>(map);
        result.bytes.assign(bytes, bytes + st.st_size);
        ::munmap(map, size_t(st.st_size));
    }
    ::close(fd);
    return result;
}

// By default reads come to the mount as the reader asks for them (no page
// cache), a block at a time for readers that size their reads by st_blksize;
// a private mapping and a loop device read as a plain file does. With
// --page-cache a shared mapping works too.
TEST_F(MountCommand, ReadsWithAndWithoutThePageCacheGiveTheStoredBytes)
{
    // Each pass makes its own mount, the second with --page-cache, and repeats the same reads.
    for (const bool pageCache : {false, true}) {
        SCOPED_TRACE(pageCache ? "--page-cache" : "direct");
        const auto process = mount(pageCache ? std::vector<std::string>{"--page-cache"} : std::vector<std::string>{});
        const std::string notes = at("docs/notes.bin");
        struct stat st {};
        ASSERT_EQ(::stat(notes.c_str(), &st), 0);
        // The size reported to readers that size their reads by st_blksize: one stored block of 1
        // MiB.
        EXPECT_EQ(uint64_t(st.st_blksize), kMiB) << "the stored file's block size";
        EXPECT_EQ(mapped(notes, MAP_PRIVATE).bytes, backup->notes);
        if (pageCache) {
            EXPECT_EQ(mapped(notes, MAP_SHARED).bytes, backup->notes);
        }
        const std::string copy = dir_.file("notes.copy");
        ASSERT_EQ(orvane::testing::RunTool("cat '" + notes + "' > '" + copy + "'", 60).status, 0);
        EXPECT_EQ(ReadWholeFile(copy), backup->notes);

        // Without a free loop device, only the loop part of this pass is skipped; the reads above
        // have already been checked.
        if (orvane::testing::RunTool("losetup -f >/dev/null 2>&1", 20).status != 0)
            continue;   // no free loop device here: the loop mount is not tried
        const std::string loop = dir_.file("loop");
        std::filesystem::create_directory(loop);
        // p1 is loop-mounted read-only, and its ext4 file is read through the FUSE file like any
        // other reader.
        const auto mounted = orvane::testing::RunTool(
            "mount -o loop,ro '" + at("disks/disk0.img.parts/p1") + "' '" + loop + "' 2>&1", 60);
        ASSERT_EQ(mounted.status, 0) << mounted.output;
        EXPECT_EQ(slurp(loop + "/hello.txt"), "hello from the backup\n");
        EXPECT_EQ(orvane::testing::RunTool("umount '" + loop + "'", 60).status, 0);
    }
}

// The mount table writes a space in a mount point as \\040: the mount is
// still found there, by its own process (the read-ahead it widens with the
// page cache, as root) and by whoever waits for it.
TEST_F(MountCommand, AMountPointWithASpaceIsFoundAndServed)
{
    const std::string spaced = dir_.file("my backup");
    std::filesystem::create_directory(spaced);
    MountProcess process(dir_.file("work"), backup->container, spaced, dir_.file("spaced.err"), {"--page-cache"});
    ASSERT_TRUE(process.Ready()) << process.Log();
    EXPECT_EQ(ReadWholeFile(spaced + "/docs/notes.bin"), backup->notes);
    // Find must match the spaced path despite the mount table's escaping. The device it returns
    // names the mount's entry under /sys/class/bdi.
    const std::optional<orvane::MountInfo> mounted = orvane::MountInfo::Find(spaced);
    ASSERT_TRUE(mounted);
    // The read-ahead knob is checked only when running as root. 1024 KiB equals one 1 MiB stored
    // block.
    if (::geteuid() == 0) {
        std::ifstream knob("/sys/class/bdi/" + mounted->device + "/read_ahead_kb");
        int readAheadKiB = 0;
        knob >> readAheadKiB;
        EXPECT_EQ(readAheadKiB, 1024) << "widened on the first open";
    }
    // After Unmount the process must exit within 20 seconds with status 0.
    process.Unmount();
    EXPECT_TRUE(process.Wait(std::chrono::seconds(20)));
    EXPECT_EQ(process.Status(), 0) << process.Log();
}

// A block that fails its check and a block an increment does not hold: reads
// of their bytes fail with EIO and the log names them; the bytes around them
// read as they are.
TEST_F(MountCommand, UnreadableBlocksGiveEioAndALogLineWithCorrectDataAroundThem)
{
    const auto process = mount();
    struct Case {
        const char* path;
        const std::vector<uint8_t>& data;
        uint64_t badBlock;
        const char* logged;
    };
    // Both cases fail at block 1, bytes 1048576 to 2097151. damaged.bin's block was altered in
    // buildBackup, and inc.img never held block 1.
    const Case cases[] = {
        {"damaged.bin", backup->damaged, 1, "/damaged.bin: damaged: block 1 (offset 1048576): CRC-32C mismatch"},
        {"inc.img", backup->increment, 1, "/inc.img: absent: block 1 (offset 1048576): not in the block list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string file = at(c.path);
        // These are the start of block 1, 12 KiB in, and its last page. Each 4 KiB read lies
        // wholly inside the block, so each must fail with EIO and return no bytes.
        for (const uint64_t offset : {c.badBlock * kMiB, c.badBlock * kMiB + 4096 * 3, (c.badBlock + 1) * kMiB - 4096}) {
            const Pread bad = preadAt(file, offset, 4096);
            EXPECT_EQ(bad.error, EIO) << "offset " << offset;
            EXPECT_TRUE(bad.bytes.empty());
        }
        // Offset 0, the page just before the block (1044480) and the start of block 2 (2097152)
        // must read as the source. Block 2 is held by the increment and intact in damaged.bin.
        for (const uint64_t offset : {uint64_t(0), c.badBlock * kMiB - 4096, (c.badBlock + 1) * kMiB}) {
            const Pread good = preadAt(file, offset, 4096);
            EXPECT_EQ(good.error, 0) << "offset " << offset;
            EXPECT_EQ(good.bytes, slice(c.data, offset, 4096)) << "offset " << offset;
        }
        EXPECT_TRUE(contains(process->Log(), c.logged)) << process->Log();
    }
}

TEST_F(MountCommand, TwoProcessesReadAtOnce)
{
    const auto process = mount();
    // The first cmp runs in the background and its pid is kept, while the second's status is
    // saved. wait returns the first's status, so the script succeeds only if both compare equal.
    const std::string script = "cmp '" + at("disks/disk0.img") + "' '" + backup->disk + "' & first=$!; cmp '"
        + at("disks/disk0.img.parts/p1") + "' '" + backup->fileSystem + "'; second=$?; wait $first && [ $second = 0 ]";
    // The whole script is quoted as one argument for sh -c.
    const auto r = orvane::testing::RunTool("sh -c " + orvane::testing::ShellQuoted(script), 60);
    EXPECT_EQ(r.status, 0) << r.output;
}

// Unmounted while a file is open and half read: the reader still gets the
// rest, and the mount ends with status 0 once it closes the file. A signal
// ends it as cleanly.
TEST_F(MountCommand, UnmountOrASignalDuringAReadEndsItCleanly)
{
    {
        const auto process = mount();
        const std::vector<uint8_t> want = ReadWholeFile(backup->disk);
        const int fd = ::open(at("disks/disk0.img").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::vector<uint8_t> got(want.size());
        // Half the disk is read before the unmount and the rest after it, through the same open
        // descriptor.
        const size_t half = want.size() / 2;
        ASSERT_EQ(::pread(fd, got.data(), half, 0), ssize_t(half));
        process->Unmount();
        // The mount point must be gone at once, even though the file is still open.
        EXPECT_FALSE(orvane::testing::IsOrvaneMount(point_));
        size_t done = half;
        // pread may return fewer bytes than asked, so the loop continues to the end. An error or 0
        // stops it and leaves zeros that fail the comparison.
        while (done < got.size()) {
            const ssize_t n = ::pread(fd, got.data() + done, got.size() - done, off_t(done));
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ::close(fd);
        EXPECT_EQ(got, want);
        // The process may end only once its last open file is closed, which happened above.
        ASSERT_TRUE(process->Wait(std::chrono::seconds(20))) << "the mount did not end after its last file closed";
        EXPECT_EQ(process->Status(), 0) << process->Log();
    }
    // Each signal gets a fresh mount, which must end with status 0 and leave no mount behind.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const auto process = mount();
        process->Signal(signal);
        ASSERT_TRUE(process->Wait(std::chrono::seconds(20)));
        EXPECT_EQ(process->Status(), 0) << process->Log();
        EXPECT_FALSE(orvane::testing::IsOrvaneMount(point_));
    }
}

// In the background the log lines go to the --log file.
TEST_F(MountCommand, InTheBackgroundItReturnsOnceTheMountIsReady)
{
    const std::string log = dir_.file("mount.log");
    // Without --foreground the command returns only once the mount serves files, so the reads
    // right after it must succeed.
    const auto r = run({"mount", backup->container, point_, "--log", log});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(orvane::testing::IsOrvaneMount(point_));
    EXPECT_EQ(ReadWholeFile(at("docs/notes.bin")), backup->notes);
    // This read of block 1 is what produces the log line checked at the end.
    EXPECT_EQ(preadAt(at("damaged.bin"), kMiB, 4096).error, EIO);
    // The background mount is ended from outside with fusermount3.
    EXPECT_EQ(orvane::testing::RunTool("fusermount3 -u '" + point_ + "'", 20).status, 0);
    EXPECT_FALSE(orvane::testing::IsOrvaneMount(point_));
    EXPECT_TRUE(contains(slurp(log), "/damaged.bin: damaged: block 1 (offset 1048576): CRC-32C mismatch")) << slurp(log);
}

TEST_F(MountCommand, AMountPointThatIsNotAnEmptyFolderGetsOneLineAndStatusOne)
{
    orvane::testing::WriteTreeFile(dir_.file("full/x.txt"), "x");
    orvane::testing::WriteTreeFile(dir_.file("plain.txt"), "x");
    struct Case {
        std::string point, error;
    };
    // An existing folder with a file, a regular file and a missing path. Each must give status 1,
    // exactly one line on stderr containing the reason, and no mount.
    const Case cases[] = {
        {dir_.file("full"), "full: is not an empty folder; mount on an empty folder"},
        {dir_.file("plain.txt"), "plain.txt: is not a folder; mount on an empty folder"},
        {dir_.file("missing"), "missing: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        const auto r = run({"mount", backup->container, c.point, "--foreground"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_TRUE(contains(r.err, c.error)) << r.err;
        EXPECT_FALSE(orvane::testing::IsOrvaneMount(c.point));
    }
}
