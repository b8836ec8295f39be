/*
 * Produces the fuzz harnesses' starting containers with ContainerBuilder and turns fuzz input into
 * patches over one of them. Every seed shares the folder, the two text files and the disk image
 * added by addCommon. WriteSeedContainer picks the builder options and any extra content by name.
 * BaseContainerBytes writes the increment seed to disk and reads it back; Base keeps that once per
 * process, and Of copies it into a reused buffer before laying each input's patches over it.
 */
#include "FuzzContainers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#include "ContainerBuilder.h"
#include "FuzzSupport.h"

namespace orvane::fuzz {

namespace {

using orvane::testing::BuilderOptions;
using orvane::testing::ContainerBuilder;
using orvane::testing::FileOptions;

// 1 MiB; the seed disks are sized in these blocks, and diskBytes varies its pattern from one block
// to the next.
constexpr uint32_t kBlock = 0x100000;

BuilderOptions compactOptions()
{
    BuilderOptions options;
    options.pagesPerBank = 16;      // the smallest bank a bank header describes
    options.bankCapacity = 64;      // the slot checksum covers 120 + 16 x 64 bytes
    return options;
}

// Bytes that compress well but differ block to block, with a boot sector's
// signatures in the first sector of the image.
std::vector<uint8_t> diskBytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    // Each byte is its 512-byte sector index times 7 plus the seed, and every 64th byte also adds
    // its block index. With seed 1, byte 1048576 (sector 2048, block 1) is 2048*7 + 1 + 1 = 14338,
    // stored as 14338 mod 256 = 2.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t((i / 512) * 7 + seed + (i % 64 == 0 ? i / kBlock : 0));
    if (size >= 512) {
        const char oem[] = "NTFS    ";
        std::copy(oem, oem + 8, bytes.begin() + 3);
        bytes[510] = 0x55;
        bytes[511] = 0xAA;
    }
    return bytes;
}

std::vector<uint8_t> textBytes(size_t size, const std::string& line)
{
    std::vector<uint8_t> bytes;
    // Whole copies of `line` are appended until the size is reached, then the last copy is cut.
    while (bytes.size() < size)
        bytes.insert(bytes.end(), line.begin(), line.end());
    bytes.resize(size);
    return bytes;
}

void addCommon(ContainerBuilder& builder)
{
    builder.addFolder("Config");
    builder.addFile("Config/app.ini", 3, textBytes(3000, "[orvane]\nkey=value\n"));
    builder.addFile("summary.xml", 3, textBytes(700, "<summary version=\"1\"/>\n"));
    // Two full blocks and 12345 bytes more, so the image ends in a partial block.
    builder.addFile("Disks/disk.img", 5, diskBytes(2 * kBlock + 12345, 1));
}

} // namespace

std::vector<std::string> SeedContainerNames()
{
    return {"files.vbk", "older-layout.vbk", "increment.vib", "by-hash.vbk", "chained.vbk"};
}

bool WriteSeedContainer(const std::string& name, const std::string& path)
{
    // Options are settled before any builder exists, so an unknown name returns false without
    // writing anything.
    BuilderOptions options = compactOptions();
    if (name == "older-layout.vbk")
        options.fullTableEntryCounts = true;
    else if (name == "by-hash.vbk")
        options.shiftEntryIndices = 1;
    else if (name == "chained.vbk")
        options.formatVersion = 9;      // every metadata vector a chain of pages
    else if (name != "files.vbk" && name != "increment.vib")
        return false;

    ContainerBuilder builder(options);
    addCommon(builder);
    if (name == "increment.vib") {
        std::map<uint64_t, std::vector<uint8_t>> blocks;
        // Only blocks 1 and 3 of the four-block disk are given, and block 3 is shorter than a
        // block.
        blocks[1] = diskBytes(kBlock, 2);
        blocks[3] = diskBytes(4096, 3);
        builder.addIncrementDisk("Disks/increment.vhdx", 4 * kBlock, blocks);
        FileOptions plain;
        plain.plain = true;
        builder.addFile("plain.bin", 2, textBytes(5000, "stored as it is "), plain);
        builder.addFreedBlockstoreRecords(2);
    }
    if (name == "by-hash.vbk")
        builder.addFile("Config/copy.ini", 3, textBytes(3000, "[orvane]\nkey=value\n"));
    builder.write(path);
    return true;
}

std::vector<uint8_t> BaseContainerBytes(const std::string& scratchPath)
{
    WriteSeedContainer("increment.vib", scratchPath);
    std::vector<uint8_t> bytes;
    FILE* in = std::fopen(scratchPath.c_str(), "rb");
    // Throws rather than returning an empty base.
    if (!in)
        throw std::runtime_error("cannot read " + scratchPath);
    // The written file is read back whole in 64 KiB chunks and then removed.
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(in);
    std::remove(scratchPath.c_str());
    return bytes;
}

const std::vector<uint8_t>& PatchedContainer::Base()
{
    // Built on the first call only; later calls return the same bytes.
    static const std::vector<uint8_t> bytes = BaseContainerBytes(Scratch::Get().folder() + "/base.vib");
    return bytes;
}

const std::vector<uint8_t>& PatchedContainer::Of(const uint8_t* data, size_t size)
{
    // Kept between inputs: a fresh container-sized allocation per input costs more than the run.
    static std::vector<uint8_t> container;
    // Restarts from the base each time, so no patches carry over from the previous input.
    container = Base();
    size_t at = 0;
    // Each patch needs its full 5-byte header. The input 10 00 00 00 03 AA BB CC lays AA BB CC at
    // offset 16.
    for (size_t applied = 0; applied < kMaxPatches && at + 5 <= size; ++applied) {
        const uint32_t offset = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16
                                | uint32_t(data[at + 3]) << 24;
        const size_t length = data[at + 4];
        at += 5;
        // A patch whose bytes run past the end of the input ends the list.
        if (length > size - at)
            break;
        // Any 32-bit offset lands inside the container.
        const size_t where = offset % container.size();
        // Bytes that would run past the container's end are dropped, though `at` still moves past
        // the full length.
        std::memcpy(container.data() + where, data + at, std::min(length, container.size() - where));
        at += length;
    }
    return container;
}

} // namespace orvane::fuzz
