// fuzz_partitions: raw bytes as the first sectors of a 64 MiB disk (the rest
// zeros), read as a partition table: the MBR and its chain of extended boot
// records, the GPT header wherever the protective entry puts it, its entry
// array wherever the header puts it, and a file system at LBA 0. Each
// partition found is mounted through an opener that checks it lies on the
// disk. The input's lines are also names for one folder of an extraction.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "NameSanitiser.h"
#include "PartitionVolume.h"

namespace {

using namespace orvane;

constexpr uint64_t kDiskSize = 64ull << 20;

// The input, then zeros to kDiskSize: headers may point far past the input.
class InputDisk : public ByteSource {
public:
    InputDisk(const uint8_t* data, size_t size) : data_(data), size_(std::min<uint64_t>(size, kDiskSize)) {}
    uint64_t size() const override { return kDiskSize; }
    ReadResult read(uint64_t offset, uint64_t length, uint8_t* out) const override
    {
        if (offset > kDiskSize || length > kDiskSize - offset)
            std::abort();   // the table reader checks ranges before it reads
        std::fill(out, out + length, uint8_t(0));
        if (offset < size_)
            std::copy(data_ + offset, data_ + offset + std::min(length, size_ - offset), out);
        return ReadResult::Ok(length);
    }

private:
    const uint8_t* data_;
    uint64_t size_;
};

void readTable(const InputDisk& disk)
{
    PartitionVolume volume(disk);
    volume.setOpener([](FileSystemKind, const ByteSource& source, uint64_t firstLba) -> MountedVolume {
        if (firstLba >= source.size() / 512)
            std::abort();   // mount refuses partitions that start past the disk
        return std::unique_ptr<FileSystemVolume>();
    });
    std::vector<PartitionRecord> records;
    const int count = volume.readPartitions(records);
    const size_t partitions = size_t(std::count_if(records.begin(), records.end(), [](const PartitionRecord& record) {
        return record.scheme != PartitionScheme::LogicalVolume;
    }));
    if (count != int(records.size()) || partitions > PartitionVolume::kMaxRecords)
        std::abort();
    for (const PartitionRecord& record : records) {
        record.sectorCount();
        volume.mount(record.firstLba, record.typeCode);
    }
}

void sanitiseLines(const uint8_t* data, size_t size)
{
    NameSanitiser names;
    const std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 8192));
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string reason;
        const std::string name = names.Sanitise(text.substr(start, end - start), reason);
        if (name.empty() || name.size() > NameSanitiser::kMaxNameBytes || name == "." || name == ".."
            || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
            std::abort();
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    readTable(InputDisk(data, size));
    sanitiseLines(data, size);
    return 0;
}
