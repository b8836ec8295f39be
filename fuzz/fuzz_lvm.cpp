// fuzz_lvm: raw bytes as the first sectors of a 64 MiB disk (the rest zeros)
// holding an LVM2 physical volume on the whole disk: its label, header,
// metadata area and the volume group's text. When the first byte is odd the
// checksums of the label, of the first metadata area header and of its first
// text are mended first, so that the fuzzer reaches the areas and the text.
// Every logical volume found readable is read at its start, middle and end;
// every read must stay on the disk. Two disks are stored beside it, where
// its volume group may continue: the input's bytes from 32 KiB on (a second
// physical volume the fuzzer may write there) and the input itself again
// (whose volume must not be read twice). The input is also parsed as text alone.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "LvmConfigParser.h"
#include "LvmSeeds.h"
#include "PartitionVolume.h"

namespace {

using namespace orvane;

constexpr uint64_t kDiskSize = 64ull << 20;
constexpr size_t kPeerStart = 32768;

class InputDisk : public ByteSource {
public:
    explicit InputDisk(std::vector<uint8_t> bytes) : bytes_(std::move(bytes))
    {
        if (bytes_.size() > kDiskSize)
            bytes_.resize(kDiskSize);
    }
    uint64_t size() const override { return kDiskSize; }
    ReadResult read(uint64_t offset, uint64_t length, uint8_t* out) const override
    {
        if (offset > kDiskSize || length > kDiskSize - offset)
            std::abort();   // every reader checks ranges before it reads
        std::fill(out, out + length, uint8_t(0));
        if (offset < bytes_.size())
            std::copy_n(bytes_.data() + offset, std::min<uint64_t>(length, bytes_.size() - offset), out);
        return ReadResult::Ok(length);
    }

private:
    std::vector<uint8_t> bytes_;
};

std::shared_ptr<LvmPeerDisks> peersOf(const std::vector<uint8_t>& bytes)
{
    auto peers = std::make_shared<LvmPeerDisks>("input");
    const std::vector<uint8_t> tail(bytes.begin() + std::min(bytes.size(), kPeerStart), bytes.end());
    peers->add("tail", [tail](std::string&) { return std::make_shared<InputDisk>(tail); });
    peers->add("again", [bytes](std::string&) { return std::make_shared<InputDisk>(bytes); });
    return peers;
}

void readVolumes(const InputDisk& disk, std::shared_ptr<LvmPeerDisks> peers)
{
    PartitionVolume volume(disk);
    volume.setPeerDisks(std::move(peers));
    volume.setOpener([](FileSystemKind, const ByteSource&, uint64_t) -> MountedVolume {
        return std::unique_ptr<FileSystemVolume>();
    });
    std::vector<PartitionRecord> records;
    volume.readPartitions(records);
    if (!volume.logicalVolumes())
        return;
    static std::vector<uint8_t> buffer(4096);
    for (const LvmVolumeSet::LogicalVolume& lv : volume.logicalVolumes()->volumes()) {
        if (!lv.source)
            continue;
        if (lv.source->size() != lv.sectors * 512)
            std::abort();
        const uint64_t size = lv.source->size();
        for (uint64_t at : {uint64_t(0), size / 2, size > buffer.size() ? size - buffer.size() : 0})
            lv.source->read(at, std::min<uint64_t>(buffer.size(), size - at), buffer.data());
    }
    for (const PartitionRecord& record : records)
        volume.mount(record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + std::min<size_t>(size, kDiskSize));
    if (!bytes.empty() && (bytes[0] & 1))
        orvane::fuzz::MendLvmChecksums(bytes);
    std::shared_ptr<LvmPeerDisks> peers = peersOf(bytes);
    readVolumes(InputDisk(std::move(bytes)), std::move(peers));
    LvmConfigSection top;
    std::string problem;
    LvmConfigParser::Parse(std::string_view(reinterpret_cast<const char*>(data), size), top, problem);
    return 0;
}
