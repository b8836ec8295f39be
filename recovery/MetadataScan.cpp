// The whole-file scan.
//
// Why large chunks: the scan reads every byte of a container that may be
// terabytes long, and a read of 4096 bytes per call costs more in system calls
// than the classification costs. The file is read in chunks of 256 KiB (see
// ScanSettings for why not larger) with positioned reads by two threads (a
// worker and the caller), each classifying every 512-byte sector of its chunk
// right after reading it, so both cores read and classify at once. The caller takes the
// chunks in order and keeps what the workers recognised: the records, the
// trace lines and the map marks come in file order from one thread. Everything
// that is told per chunk (the stop check, the progress, the scan offset, the
// map marks) is told once per read chunk, which is well under a millisecond
// from cached pages and well under a second from a slow disk, so a stop is
// seen within a second. The records and marks are what a walk in 4096-byte
// steps would make: the same offsets, the same values, the bank word carried
// across chunks, the progress and scan offset of the last 4096-byte step
// classified.
//
// A last chunk shorter than a sector is rounded up to whole sectors; the bytes
// past the end of the file are classified as zeros (never as what a buffer
// held before), so a file's tail reads the same on every run.
//
// The scan reads no further than the size the container had when it was
// opened: a file that grows while it is scanned (or a device that never ends)
// cannot keep it running.
//
// Records are written to "scan.dat" as they are found, through a temporary
// file that replaces the old one when the scan ends, so the memory used does
// not grow with the file and no tail of an earlier, longer run stays behind.

#include "MetadataScan.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BackupStorage.h"
#include "CacheFileWriter.h"
#include "FileHandle.h"
#include "PageStore.h"
#include "ScanCounters.h"
#include "SectorClassifier.h"

namespace orvane {

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kStep = 4096;                 // the unit progress, offset and marks are told in
constexpr uint32_t kMaxChunk = 64u << 20;
constexpr size_t kSlots = 4;                     // two being filled, one taken by the caller, one waiting
constexpr size_t kBuffersEach = kSlots / 2;      // the buffers of the caller and of the worker
constexpr size_t kLoadPiece = ScanRecord::kSize * 30840;   // about 1 MiB of whole records

uint32_t chunkBytes(const ScanSettings& settings)
{
    const uint32_t bounded = std::clamp<uint32_t>(settings.chunkBytes, kStep, kMaxChunk);
    return bounded / kStep * kStep;
}

// A sector of a chunk that starts a structure the scan keeps or counts.
struct SectorHit {
    uint32_t sector;   // within the chunk
    int32_t kind;
};

bool kept(int32_t kind)
{
    return kind != SECTOR_UNKNOWN && kind != SECTOR_REFERENCE_MATCH && kind != SECTOR_INDEX_SINGLE;
}

// One read of the container: `bytes` read at `offset` (0 at the end, negative
// when the read failed), then zeros up to the next whole sector, and the
// sectors of it that were recognised, in order.
struct Chunk {
    uint64_t offset = 0;
    uint64_t asked = 0;
    int64_t bytes = 0;
    uint8_t* data = nullptr;
    const std::vector<SectorHit>* hits = nullptr;
};

// Reads [0, size) chunk by chunk and classifies every sector of each chunk
// right after reading it, while it is still in the processor's cache. A worker
// thread and the caller both take chunks to read and classify, so both cores
// do that work, and the caller takes the chunks in order: when the one it
// needs is not ready, it reads the next one to be read, and waits only when
// every slot is taken. When no thread can be started, each chunk is read and
// classified when asked for.
//
// Chunk i lives in slot i % kSlots. A chunk is claimed only once its slot is
// free, so chunks are claimed in order, no more than kSlots are held at once,
// and the chunk the caller waits for is always being read by the worker:
// claims stop only at the last chunk or after a chunk that ended the reading,
// and the caller never asks past either. Each of the two threads reads into
// buffers of its own, which stay in its core's cache from one chunk to the
// next instead of passing between the cores; the caller always has one free
// when it needs to read, since all its buffers but the one it held are then
// back (no chunk past the one it waits for is claimed).
class ChunkReader {
    static constexpr size_t kCaller = 0, kWorker = 1;

public:
    ChunkReader(const ContainerFile& file, const SectorClassifier& classifier, uint64_t size, uint32_t chunk,
                bool ahead)
        : file_(file), classifier_(classifier), size_(size), chunk_(chunk),
          last_(size == 0 ? 0 : (size - 1) / chunk), claimsEnded_(size == 0), ended_(size == 0)
    {
        for (Slot& slot : slots_)
            slot.hits.reserve(chunk / kSector);   // every sector a hit: no allocation while scanning
        for (std::vector<uint8_t*>& spare : spare_) {
            for (size_t b = 0; b < kBuffersEach; ++b) {
                buffers_.emplace_back(new uint8_t[chunk]);
                spare.push_back(buffers_.back().get());
            }
        }
        if (!ahead || size == 0)
            return;
        try {
            worker_ = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            // Reading on one thread is slower, not wrong.
        }
    }

    ~ChunkReader()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        slotFreed_.notify_all();
        if (worker_.joinable())
            worker_.join();
    }

    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // The next chunk; its buffer and hits stay valid until the next call.
    // After the end, a failure or a short read, every call returns a chunk of 0 bytes.
    Chunk Next()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (held_) {
            held_->state = Slot::Free;
            spare_[held_->filler].push_back(held_->data);
            held_ = nullptr;
            if (workerWaiting_)
                slotFreed_.notify_one();
        }
        if (ended_)
            return {};
        Slot& slot = slots_[taken_ % kSlots];
        while (slot.state != Slot::Ready) {
            if (fillNext(lock, kCaller))
                continue;
            // The slot is being filled by the worker, which says when it is done.
            callerWaiting_ = true;
            slotReady_.wait(lock);
            callerWaiting_ = false;
        }
        slot.state = Slot::Held;
        held_ = &slot;
        ++taken_;
        ended_ = endsReading(slot.chunk);
        return slot.chunk;
    }

private:
    struct Slot {
        enum State { Free, Filling, Ready, Held };
        State state = Free;
        size_t filler = kCaller;
        uint8_t* data = nullptr;   // a buffer of the filler's
        std::vector<SectorHit> hits;
        Chunk chunk;
    };

    void work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!quit_ && !claimsEnded_) {
            if (fillNext(lock, kWorker)) {
                if (callerWaiting_)
                    slotReady_.notify_one();
                continue;
            }
            workerWaiting_ = true;
            slotFreed_.wait(lock);
            workerWaiting_ = false;
        }
    }

    // Claims the next chunk when its slot and a buffer of the filler's are
    // free and reads it there, without the lock meanwhile; false when no chunk
    // can be claimed now.
    bool fillNext(std::unique_lock<std::mutex>& lock, size_t filler)
    {
        if (claimsEnded_ || slots_[claimed_ % kSlots].state != Slot::Free || spare_[filler].empty())
            return false;
        const uint64_t index = claimed_++;
        Slot& slot = slots_[index % kSlots];
        slot.state = Slot::Filling;
        slot.filler = filler;
        slot.data = spare_[filler].back();
        spare_[filler].pop_back();
        claimsEnded_ = index == last_;
        lock.unlock();
        fill(slot, index);
        lock.lock();
        slot.state = Slot::Ready;
        claimsEnded_ = claimsEnded_ || endsReading(slot.chunk);
        return true;
    }

    // The end, a failure or a short read ends the reading (the caller learns which from the chunk).
    bool endsReading(const Chunk& c) const
    {
        return c.bytes <= 0 || uint64_t(c.bytes) < c.asked || c.offset + chunk_ >= size_;
    }

    // Reads chunk `index` into its slot and classifies its sectors. Touches
    // only the slot, which its claimer holds as Filling.
    void fill(Slot& slot, uint64_t index) const
    {
        Chunk& c = slot.chunk;
        c = Chunk();
        c.offset = index * chunk_;
        c.data = slot.data;
        c.asked = c.offset < size_ ? std::min<uint64_t>(chunk_, size_ - c.offset) : 0;
        c.bytes = c.asked > 0 ? file_.ReadAt(c.offset, c.data, size_t(c.asked)) : 0;
        slot.hits.clear();
        c.hits = &slot.hits;
        if (c.bytes <= 0) {
            c.data = nullptr;
            return;
        }
        const uint64_t whole = (uint64_t(c.bytes) + kSector - 1) / kSector * kSector;
        std::memset(c.data + c.bytes, 0, size_t(whole - uint64_t(c.bytes)));
        const uint32_t sectors = uint32_t(whole / kSector);
        for (uint32_t s = 0; s < sectors; ++s) {
            const int32_t kind = classifier_.Classify(c.data + uint64_t(s) * kSector, kSector, 0, 0);
            if (kept(kind))
                slot.hits.push_back({s, kind});
        }
    }

    const ContainerFile& file_;
    const SectorClassifier& classifier_;
    const uint64_t size_;
    const uint32_t chunk_;
    const uint64_t last_;            // index of the last chunk within the size

    std::mutex mutex_;
    std::condition_variable slotReady_;   // the worker to the caller
    std::condition_variable slotFreed_;   // the caller to the worker
    std::array<Slot, kSlots> slots_;      // states guarded by mutex_; contents owned by whoever set the state
    std::vector<std::unique_ptr<uint8_t[]>> buffers_;
    std::array<std::vector<uint8_t*>, 2> spare_;   // free buffers of the caller and of the worker
    uint64_t claimed_ = 0;                // the next chunk to be read
    bool claimsEnded_;                    // no chunk past those claimed is read
    uint64_t taken_ = 0;                  // the next chunk the caller takes
    bool ended_;                          // the caller has taken the chunk that ended the reading
    Slot* held_ = nullptr;
    bool callerWaiting_ = false;
    bool workerWaiting_ = false;
    bool quit_ = false;
    std::thread worker_;
};

// What the scan keeps of the classified sectors of one chunk.
class SectorWalk {
public:
    // `records`: where the records go; none when there is no work folder.
    SectorWalk(PageStore& pages, CacheFileWriter* records) : pages_(pages), records_(records) {}

    void Take(const Chunk& chunk)
    {
        DataMap& map = pages_.Map();
        const uint64_t sectors = (uint64_t(chunk.bytes) + kSector - 1) / kSector;
        for (const SectorHit& hit : *chunk.hits) {
            const uint8_t* sector = chunk.data + uint64_t(hit.sector) * kSector;
            const uint64_t offset = chunk.offset + uint64_t(hit.sector) * kSector;
            switch (hit.kind) {
            case SECTOR_BANK_HEADER: {
                const uint16_t word = ByteSpan(sector, kSector).u16le(0);
                pages_.Trace().Line("[ SCAN ] Bank Start Offset %llu %llu", (unsigned long long)offset,
                                    (unsigned long long)word);
                append(offset, word, SECTOR_BANK_HEADER);
                map.Mark(offset, DataMap::kBankHeader);
                bankWord_ = word;
                ++bankHeaders_;
                break;
            }
            case SECTOR_FILE_BLOCK_TABLE:
            case SECTOR_BLOCKSTORE_PAGE:
                append(offset, bankWord_, uint32_t(hit.kind));
                ++metadataSectors_;
                break;
            case SECTOR_INDEX_LIST:
            case SECTOR_MIB_MARKER:
                ++metadataSectors_;
                break;
            case SECTOR_DIRECTORY:
                append(offset, 0, SECTOR_DIRECTORY);
                break;
            case SECTOR_COMPRESSED_BLOCK:
                append(offset, 0, SECTOR_COMPRESSED_BLOCK);
                map.Mark(offset, DataMap::kDataRead);
                ++compressedBlocks_;
                break;
            default:
                break;
            }
        }
        // Every MiB the chunk passed over, the last one last: it is the map's
        // position, as it is the scan's.
        const uint64_t lastStep = chunk.offset + (sectors - 1) / (kStep / kSector) * kStep;
        for (uint64_t cell = chunk.offset >> 20; cell <= lastStep >> 20; ++cell)
            map.Mark(std::max(chunk.offset, cell << 20), DataMap::kScanned);
        lastStep_ = lastStep;
    }

    uint64_t LastStep() const { return lastStep_; }
    uint64_t Records() const { return records_count_; }
    uint64_t MetadataSectors() const { return metadataSectors_; }
    uint64_t CompressedBlocks() const { return compressedBlocks_; }
    uint64_t BankHeaders() const { return bankHeaders_; }

private:
    void append(uint64_t offset, uint32_t value, uint32_t kind)
    {
        ScanRecord record;
        record.offset = offset;
        record.value = value;
        record.kind = kind;
        const auto bytes = record.encode();
        if (records_)
            records_->Append(bytes.data(), bytes.size());
        ++records_count_;
    }

    PageStore& pages_;
    CacheFileWriter* records_;
    uint32_t bankWord_ = 0;   // of the last bank header met; 0 before the first
    uint64_t lastStep_ = 0;
    uint64_t records_count_ = 0;
    uint64_t metadataSectors_ = 0;
    uint64_t compressedBlocks_ = 0;
    uint64_t bankHeaders_ = 0;
};

bool fileExists(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// "status.dat": one byte "1"; only its existence is ever looked at.
bool writeFinishMark(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ssize_t n;
    do
        n = ::write(fd, "1", 1);
    while (n < 0 && errno == EINTR);
    return ::close(fd) == 0 && n == 1;
}

} // namespace

std::string ScanRecordsPath(const PageStore& pages)
{
    return pages.WorkFolder() + "/scan.dat";
}

std::string ScanFinishedPath(const PageStore& pages)
{
    return pages.WorkFolder() + "/status.dat";
}

std::string ScanRecordsPath(const BackupStorage& storage)
{
    return ScanRecordsPath(storage.Pages());
}

std::string ScanFinishedPath(const BackupStorage& storage)
{
    return ScanFinishedPath(storage.Pages());
}

ScanOutcome ScanContainer(PageStore& pages, ScanCounters& counters, TaskContext& task, ScanSummary* summary,
                          const ScanSettings& settings)
{
    ScanSummary own;
    ScanSummary& done = summary ? *summary : own;
    done = ScanSummary();

    pages.Trace().Line("[ SCAN ] Start Scanning File");
    pages.ForgetBanks();
    const ContainerFile* container = pages.Container();
    if (!container) {
        task.Line("No container is open: nothing to scan.");
        return ScanOutcome::NoContainer;
    }
    const uint64_t size = container->GetSize();
    // Without a work folder the records cannot be kept; the scan still gives its verdict.
    const bool haveFolder = !pages.WorkFolder().empty();
    const std::string recordsPath = ScanRecordsPath(pages), finishedPath = ScanFinishedPath(pages);

    pages.Trace().Line("[ SCAN ] Checking Previous Scan");
    if (haveFolder && fileExists(finishedPath)) {
        done.reused = true;
        return ScanOutcome::Container;
    }

    counters.offset = 0;
    counters.metadataSectors = 0;
    counters.compressedBlocks = 0;
    task.Status("Scanning File ...");

    std::optional<CacheFileWriter> records;
    if (haveFolder)
        records.emplace(recordsPath);
    SectorWalk walk(pages, records ? &*records : nullptr);
    {
        const SectorClassifier classifier;
        ChunkReader reader(*container, classifier, size, chunkBytes(settings), settings.readAhead);
        for (;;) {
            if (task.StopRequested()) {
                done.stopped = true;
                break;
            }
            const Chunk chunk = reader.Next();
            if (chunk.bytes < 0 || (chunk.bytes == 0 && chunk.asked > 0)) {
                done.readFailed = true;
                task.Line("Cannot read the container at offset " + std::to_string(chunk.offset)
                          + ": the scan ends there.");
            }
            if (chunk.bytes <= 0)
                break;
            walk.Take(chunk);
            done.bytesScanned = chunk.offset + uint64_t(chunk.bytes);
            counters.offset = walk.LastStep();
            counters.metadataSectors = walk.MetadataSectors();
            counters.compressedBlocks = walk.CompressedBlocks();
            task.Progress(int(double(walk.LastStep()) * 100.0 / double(size)));
            if (uint64_t(chunk.bytes) < chunk.asked) {
                done.readFailed = true;
                task.Line("The container could be read only up to offset " + std::to_string(done.bytesScanned)
                          + " of " + std::to_string(size) + ": the scan ends there.");
                break;
            }
        }
    }
    if (done.stopped)
        pages.Trace().Line("[ SCAN ] Interrupted");

    task.Status("Saving Metadata ...");
    done.records = walk.Records();
    done.metadataSectors = walk.MetadataSectors();
    done.compressedBlocks = walk.CompressedBlocks();
    done.bankHeaders = walk.BankHeaders();
    done.recordsSaved = records && records->Commit();
    if (!done.recordsSaved)
        task.Line(haveFolder ? "Cannot write " + recordsPath + ": the scan's records are not saved."
                             : std::string("No work folder: the scan's records are not saved."));
    // A finished scan is marked only when its records are there to be used:
    // the next scan would otherwise stand on an older scan.dat or none.
    if (!done.stopped && done.recordsSaved) {
        done.finishMarked = writeFinishMark(finishedPath);
        if (!done.finishMarked)
            task.Line("Cannot write " + finishedPath + ": the next scan will read the file again.");
    }

    const bool looksLikeOne = LooksLikeContainer(done.compressedBlocks, done.metadataSectors, done.bankHeaders);
    return looksLikeOne ? ScanOutcome::Container : ScanOutcome::NoContainer;
}

bool RecordsLookLikeContainer(const ScanRecordList& records)
{
    uint64_t metadataSectors = 0, compressedBlocks = 0, bankHeaders = 0;
    for (uint64_t i = 0; i < records.Count(); ++i) {
        const uint32_t kind = records.at(i).kind;
        metadataSectors += kind == SECTOR_FILE_BLOCK_TABLE || kind == SECTOR_BLOCKSTORE_PAGE;
        compressedBlocks += kind == SECTOR_COMPRESSED_BLOCK;
        bankHeaders += kind == SECTOR_BANK_HEADER;
    }
    return LooksLikeContainer(compressedBlocks, metadataSectors, bankHeaders);
}

bool LooksLikeContainer(uint64_t compressedBlocks, uint64_t metadataSectors, uint64_t bankHeaders)
{
    if (compressedBlocks == 0)
        return false;
    // A small backup holds more metadata sectors (every bank twice, its index
    // lists and MiB markers) than data blocks; where the scan met bank headers
    // the ratio says nothing about whether this is a container.
    return bankHeaders > 0 || compressedBlocks >= metadataSectors;
}

ScanOutcome ScanContainer(BackupStorage& storage, TaskContext& task, ScanSummary* summary,
                          const ScanSettings& settings)
{
    storage.ForgetBanks();
    return ScanContainer(storage.Pages(), storage.GetScanCounters(), task, summary, settings);
}

void LoadScanRecords(const PageStore& pages, ScanRecordList& list)
{
    if (pages.WorkFolder().empty())
        return;
    FileHandle file;
    if (file.Open(ScanRecordsPath(pages), FileHandle::ReadOnly, FileHandle::OpenExisting) != 0)
        return;
    std::vector<uint8_t> piece(kLoadPiece);
    uint64_t offset = 0;
    for (;;) {
        const int64_t n = file.ReadAt(offset, piece.data(), piece.size());
        if (n <= 0)
            break;
        const size_t whole = size_t(n) / ScanRecord::kSize * ScanRecord::kSize;
        for (size_t at = 0; at < whole; at += ScanRecord::kSize) {
            ScanRecord record = ScanRecord::decode(ByteSpan(piece.data() + at, ScanRecord::kSize));
            record.state = 0;
            list.Append(record);
        }
        offset += uint64_t(n);
        if (whole < size_t(n)) {
            // Only the last read can end inside a record: the pieces are whole records.
            pages.Trace().Line("[ SCAN ] scan.dat ends in a partial record of %zu bytes; it is left out",
                                size_t(n) - whole);
            break;
        }
        if (size_t(n) < piece.size())
            break;
    }
}

void LoadScanRecords(BackupStorage& storage, ScanRecordList& list)
{
    LoadScanRecords(storage.Pages(), list);
}

} // namespace orvane
