#pragma once
// One byte per MiB of the container, recording what was read or recognised
// there. Written by whichever thread reads, drawn by the data map window; each
// cell is atomic so a reader sees a whole old or new value, never a torn one.

#include <atomic>
#include <cstdint>
#include <memory>

namespace orvane {

class DataMap {
public:
    // The bits of a cell. The engine sets kDataRead and kBlockstorePage; the
    // whole-file scan sets kScanned and kBankHeader; the data map draws them all.
    static constexpr uint8_t kScanned = 0x01;         // the whole-file scan has passed over the MiB
    static constexpr uint8_t kBankHeader = 0x08;      // the scan found a metadata bank header there
    static constexpr uint8_t kBlockstorePage = 0x20;  // a blockstore metadata page was read there
    static constexpr uint8_t kDataRead = 0x40;        // a data block or raw read touched the MiB

    // Sizes the map for a container (length = size >> 20, one spare byte) and zeroes it.
    void Allocate(uint64_t containerSize);
    void Release();

    // Marks the MiB of `offset` when offset <= containerSize; the spare byte
    // covers a read that starts exactly at the end.
    void Mark(uint64_t offset, uint8_t bit);

    uint64_t Length() const { return length_; }
    // The cells that cover the container: a last partial MiB has its own
    // (the spare byte), so a file under 1 MiB has one.
    uint64_t CellCount() const { return (containerSize_ + (uint64_t(1) << 20) - 1) >> 20; }
    uint64_t LastPosition() const { return lastPosition_; }
    uint8_t At(uint64_t index) const { return index <= length_ && cells_ ? cells_[index].load(std::memory_order_relaxed) : 0; }
    // Direct access for painters and the scan.
    std::atomic<uint8_t>* Cells() { return cells_.get(); }

private:
    std::unique_ptr<std::atomic<uint8_t>[]> cells_;
    std::atomic<uint64_t> length_{0};
    std::atomic<uint64_t> containerSize_{0};
    std::atomic<uint64_t> lastPosition_{0};
};

} // namespace orvane
