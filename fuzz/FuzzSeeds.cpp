// orvane-fuzz-seeds OUT: writes the harnesses' seed corpora.
//   OUT/containers/  the builder's small containers, packed (fuzz_open, fuzz_compile, fuzz_scan)
//   OUT/bytes/       their non-empty 4096-byte pages and compressed blocks (fuzz_bytes)
//   OUT/patched/     patch lists over the fuzz_patched base (fuzz_patched)
//   OUT/partitions/  first sectors of partitioned disks (fuzz_partitions)
//   OUT/lvm/         LVM2 physical volumes with their group's text (fuzz_lvm)
//   OUT/ntfs/        2 MiB NTFS volumes made by mkntfs, one with files written
//                    through ntfs-3g when it can mount (fuzz_ntfs); none without mkntfs

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ByteSpan.h"
#include "ContainerFormat.h"
#include "FuzzContainers.h"
#include "LvmSeeds.h"
#include "PackedContainer.h"
#include "PartitionTableParser.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kPage = orvane::format::kPageSize;

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0)
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<uint8_t> readFile(const fs::path& path)
{
    std::vector<uint8_t> bytes(fs::file_size(path));
    FILE* in = std::fopen(path.c_str(), "rb");
    const bool ok = in && std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
    if (in)
        std::fclose(in);
    if (!ok)
        throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

bool allZero(const uint8_t* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// One patch as fuzz_patched reads it: u32 LE offset, u8 length, the bytes.
void appendPatch(std::vector<uint8_t>& list, uint32_t offset, const std::vector<uint8_t>& bytes)
{
    for (int shift = 0; shift < 32; shift += 8)
        list.push_back(uint8_t(offset >> shift));
    list.push_back(uint8_t(bytes.size()));
    list.insert(list.end(), bytes.begin(), bytes.end());
}

// The non-empty pages of a container, and each compressed block with up to
// 64 KiB of what follows its header.
void writeByteSeeds(const std::vector<uint8_t>& container, const fs::path& folder, const std::string& stem)
{
    using namespace orvane::format;
    const orvane::ByteSpan span(container.data(), container.size());
    for (size_t at = 0; at + kPage <= container.size(); at += kPage) {
        if (allZero(container.data() + at, kPage))
            continue;
        writeFile(folder / (stem + "-page-" + std::to_string(at / kPage)),
                  std::vector<uint8_t>(container.begin() + at, container.begin() + at + kPage));
        if (span.u32le(at) == compressed_block::kMagic) {
            const size_t end = std::min(container.size(), at + compressed_block::kHeaderSize + 65536);
            writeFile(folder / (stem + "-block-" + std::to_string(at / kPage)),
                      std::vector<uint8_t>(container.begin() + at, container.begin() + end));
        }
    }
}

// Patch lists: none, then one per non-empty page that marks it an index page,
// zeroes its first PageRef or sets every byte of its first 32 to 0xFF.
void writePatchSeeds(const std::vector<uint8_t>& base, const fs::path& folder)
{
    writeFile(folder / "unpatched", {});
    int written = 0;
    for (size_t at = 0; at + kPage <= base.size() && written < 40; at += kPage) {
        if (allZero(base.data() + at, kPage))
            continue;
        std::vector<uint8_t> list;
        appendPatch(list, uint32_t(at), {0xFF, 0xFF, 0xFF, 0xFF});
        writeFile(folder / ("index-marker-" + std::to_string(at / kPage)), list);
        list.clear();
        appendPatch(list, uint32_t(at + 16), std::vector<uint8_t>(8, 0));
        writeFile(folder / ("zero-ref-" + std::to_string(at / kPage)), list);
        list.clear();
        appendPatch(list, uint32_t(at), std::vector<uint8_t>(32, 0xFF));
        writeFile(folder / ("ff-" + std::to_string(at / kPage)), list);
        ++written;
    }
}

void mbrEntry(std::vector<uint8_t>& disk, uint64_t lba, size_t slot, uint8_t type, uint32_t first, uint32_t count)
{
    orvane::MutableByteSpan sector(disk.data() + lba * 512, 512);
    sector.setU8(0x1BE + slot * 16 + 4, type);
    sector.setU32le(0x1BE + slot * 16 + 8, first);
    sector.setU32le(0x1BE + slot * 16 + 12, count);
    sector.setU16le(510, 0xAA55);
}

// An MBR with an extended partition of three logical ones; a protective MBR
// and a GPT of five entries (one unused) with correct CRCs; bare NTFS and ext.
void writePartitionSeeds(const fs::path& folder)
{
    std::vector<uint8_t> mbr(64 * 512, 0);
    mbrEntry(mbr, 0, 0, 0x07, 2048, 8192);
    mbrEntry(mbr, 0, 1, 0x0F, 10, 50);
    for (uint32_t i = 0; i < 3; ++i) {
        mbrEntry(mbr, 10 + 10 * i, 0, 0x83, 1, 5);
        if (i < 2)
            mbrEntry(mbr, 10 + 10 * i, 1, 0x05, 10 * (i + 1), 10);
    }
    writeFile(folder / "mbr-logical", mbr);

    std::vector<uint8_t> gpt(40 * 512, 0);
    mbrEntry(gpt, 0, 0, 0xEE, 1, 131071);
    const uint32_t types[] = {0xEBD0A0A2, 0x0FC63DAF, 0, 0xC12A7328, 0x12345678};
    for (uint32_t i = 0; i < 5; ++i) {
        orvane::MutableByteSpan entry(gpt.data() + 1024 + i * 128, 128);
        entry.setU32le(0, types[i]);
        entry.setU64le(32, types[i] ? 2048 + 4096 * i : 0);
        entry.setU64le(40, types[i] ? 2048 + 4096 * i + 4095 : 0);
    }
    orvane::MutableByteSpan header(gpt.data() + 512, 512);
    std::copy_n("EFI PART", 8, header.data());
    header.setU32le(12, 92);
    header.setU64le(24, 1);
    header.setU64le(32, 131071);
    header.setU64le(72, 2);
    header.setU32le(80, 128);
    header.setU32le(84, 128);
    header.setU32le(88, orvane::PartitionTableParser::Crc32(orvane::ByteSpan(gpt.data() + 1024, 128 * 128)));
    header.setU32le(16, orvane::PartitionTableParser::Crc32(orvane::ByteSpan(header.data(), 92)));
    writeFile(folder / "gpt", gpt);

    std::vector<uint8_t> ntfs(512, 0);
    std::copy_n("NTFS    ", 8, ntfs.begin() + 3);
    ntfs[510] = 0x55;
    ntfs[511] = 0xAA;
    writeFile(folder / "bare-ntfs", ntfs);
    std::vector<uint8_t> ext(2048, 0);
    ext[1024 + 56] = 0x53;
    ext[1024 + 57] = 0xEF;
    writeFile(folder / "bare-ext", ext);
}

// A group of linear, two-segment and striped volumes on the seed's volume,
// one of a kind not read and one on a volume that is missing.
void writeLvmSeeds(const fs::path& folder)
{
    const std::string pv0 = "id = \"fuzzPV-uuid-fuzz-PVuu-idfu-zzPV-uuid00\"\ndevice = \"/dev/sda\"\n"
                            "status = [\"ALLOCATABLE\"]\nflags = []\ndev_size = 131072\npe_start = 256\npe_count = 500\n";
    auto linear = [](const char* name, const char* pv, int first, int count, int at) {
        return std::string(name) + " {\nid = \"abcdef-ghij\"\nstatus = [\"READ\", \"WRITE\", \"VISIBLE\"]\nflags = []\n"
             + "segment_count = 1\nsegment1 {\nstart_extent = " + std::to_string(first) + "\nextent_count = "
             + std::to_string(count) + "\ntype = \"striped\"\nstripe_count = 1\nstripes = [\n\"" + pv + "\", "
             + std::to_string(at) + "\n]\n}\n}\n";
    };
    const std::string group =
        "vg {\nid = \"groupu-uidg-roup-uuid-grou-puui-dgroup\"\nseqno = 3\nformat = \"lvm2\"\n"
        "status = [\"RESIZEABLE\", \"READ\", \"WRITE\"]\nflags = []\nextent_size = 128\nmax_lv = 0\nmax_pv = 0\n"
        "physical_volumes {\npv0 {\n" + pv0 + "}\npv1 {\nid = \"other\"\npe_start = 256\npe_count = 10\n}\n}\n"
        "logical_volumes {\n" + linear("lin", "pv0", 0, 4, 0) + linear("gone", "pv1", 0, 2, 0)
        + "two {\nstatus = [\"VISIBLE\"]\nsegment_count = 2\nsegment1 {\nstart_extent = 0\nextent_count = 2\n"
          "type = \"striped\"\nstripe_count = 1\nstripes = [\"pv0\", 10]\n}\nsegment2 {\nstart_extent = 2\n"
          "extent_count = 4\ntype = \"striped\"\nstripe_count = 2\nstripe_size = 16\nstripes = [\"pv0\", 20, \"pv0\", 30]\n}\n}\n"
          "pool {\nstatus = [\"VISIBLE\"]\nsegment_count = 1\nsegment1 {\nstart_extent = 0\nextent_count = 2\n"
          "type = \"thin-pool\"\n}\n}\n}\n}\ncontents = \"Text Format Volume Group\"\nversion = 1\n";
    writeFile(folder / "group", orvane::fuzz::LvmSeedDisk(group));
    std::vector<uint8_t> unmended = orvane::fuzz::LvmSeedDisk(group);
    unmended[0] = 0;
    writeFile(folder / "group-unmended", unmended);
}

int RunShell(const std::string& script)
{
    return std::system(("timeout -k 5 60 sh -c '" + script + "' >/dev/null 2>&1").c_str());
}

// An empty volume, and one holding a folder of many names, a small (resident)
// file, a file of several clusters and a sparse file. The
// paths are the seed tool's own (no quotes in them).
void writeNtfsSeeds(const fs::path& folder)
{
    const std::string empty = (folder / "empty.img").string();
    if (RunShell("truncate -s 2M " + empty + " && mkntfs -F -f -q -c 512 " + empty) != 0) {
        std::fprintf(stderr, "orvane-fuzz-seeds: mkntfs is not there: no NTFS seeds\n");
        fs::remove(empty);
        return;
    }
    const std::string populated = (folder / "populated.img").string();
    const std::string mount = (folder / "mnt").string();
    const std::string script = "set -e; cp " + empty + " " + populated + "; mkdir -p " + mount + "; ntfs-3g " + populated
        + " " + mount + "; trap \"umount " + mount + "\" EXIT; mkdir " + mount + "/dir;"
        " for i in $(seq 40); do echo file $i > " + mount + "/dir/name-$i.txt; done;"
        " printf abc > " + mount + "/tiny; yes abcdefgh | head -c 20000 > " + mount + "/data;"
        " dd if=/dev/zero of=" + mount + "/sparse bs=1 count=1 seek=300000 2>/dev/null";
    if (RunShell(script) != 0)
        fs::remove(populated);
    RunShell("sleep 1; rmdir " + mount);
}

} // namespace

int main(int argc, char** argv)
{
    const bool pack = argc == 4 && std::string(argv[1]) == "--pack";
    if (argc != 2 && !pack) {
        std::fprintf(stderr, "usage: orvane-fuzz-seeds OUT\n       orvane-fuzz-seeds --pack CONTAINER PACKED\n");
        return 2;
    }
    try {
        if (pack) {
            writeFile(argv[3], orvane::fuzz::PackedContainer::Pack(readFile(argv[2])));
            return 0;
        }
        const fs::path out = argv[1];
        for (const char* sub : {"containers", "bytes", "patched", "ntfs", "partitions", "lvm"})
            fs::create_directories(out / sub);
        for (const std::string& name : orvane::fuzz::SeedContainerNames()) {
            const fs::path path = out / "containers" / name;
            orvane::fuzz::WriteSeedContainer(name, path.string());
            const std::vector<uint8_t> container = readFile(path);
            writeByteSeeds(container, out / "bytes", fs::path(name).stem().string());
            writeFile(path, orvane::fuzz::PackedContainer::Pack(container));
        }
        const fs::path scratch = out / "base.tmp";
        writePatchSeeds(orvane::fuzz::BaseContainerBytes(scratch.string()), out / "patched");
        writeNtfsSeeds(out / "ntfs");
        writePartitionSeeds(out / "partitions");
        writeLvmSeeds(out / "lvm");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-fuzz-seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
