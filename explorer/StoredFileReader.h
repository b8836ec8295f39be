#pragma once
// Byte-addressed reading of one virtual disk image: a local image file, or a
// file stored in the open backup, read block by block through its allocation
// list with one block cached. A read that crosses a block end is split across
// the blocks; blocks the list does not hold read as zeros.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BackupStorage.h"
#include "BlockRecordList.h"
#include "FileHandle.h"

namespace orvane {

class StoredFileReader {
public:
    enum Mode { LocalImage = 0, StoredFile = 1 };
    static constexpr int kOutOfRange = -2;
    static constexpr int kDigestMismatch = -5;
    static constexpr uint32_t kMaxBlockSize = 0x100000;

    // A block whose data failed the block check: which check and why.
    struct BlockProblem {
        uint64_t block = 0;
        std::string reason;            // "MD5 mismatch", "does not decode" ...
    };
    using ProblemListener = std::function<void(const BlockProblem&)>;

    StoredFileReader();

    // Local image: 0, or -1 when it cannot be opened (LastErrorText says why).
    int openImage(const std::string& path);
    // Stored file: 0, or -1 when the backup's block size cannot be read through
    // a one-block cache (0, above 1 MiB, or not a multiple of 512).
    int attach(BackupStorage* storage);
    int loadBlockList(const BlockRecordList& source);
    // The file's allocation from its cache, compiled when needed: 3 or -12.
    // With `useCache` a complete allocation cache is taken as it is.
    int loadItem(uint32_t page, uint32_t bank, bool useCache, TaskContext& task);

    // Copies `length` bytes at `offset`: the count, 0 with lastError -2 beyond a
    // local image, zeros with lastError -2 past the stored file's blocks, zeros
    // with lastError -5 for a block that fails the block check.
    int64_t read(uint64_t offset, void* destination, uint32_t length);

    int lastError() const { return lastError_; }
    const std::string& lastErrorText() const { return lastErrorText_; }
    // Blocks the file spans: its list's length, or up to the last numbered block.
    uint64_t blockCount() const;
    const BlockRecordList& blockList() const { return blocks_; }
    uint32_t blockSize() const { return blockSize_; }
    int mode() const { return mode_; }

    // The block check: each fetched block's MD5 against its record's hash.
    void setBlockCheck(bool on) { checkBlocks_ = on; }
    void setProblemListener(ProblemListener listener) { problemListener_ = std::move(listener); }

private:
    int64_t readImage(uint64_t offset, void* destination, uint32_t length);
    int64_t readStored(uint64_t offset, uint8_t* destination, uint32_t length);
    // Copies from one block; false when the block is not in the list.
    bool copyFromBlock(uint64_t block, uint32_t offsetInBlock, uint8_t* destination, uint32_t length);
    void fetch(uint64_t recordIndex);
    bool readWholeBlock(uint64_t recordIndex, uint8_t* destination);
    void unpack(uint64_t recordIndex, uint8_t* into, BlockReadDetail& detail);
    bool recordOf(uint64_t block, uint64_t& record) const;
    void listChanged();
    bool passesCheck(uint64_t recordIndex, const BlockReadDetail& detail, const uint8_t* data);
    size_t hashedLength(const BlockRecord& record) const;

    int mode_ = LocalImage;
    int lastError_ = 0;
    std::string lastErrorText_;
    FileHandle image_;
    uint64_t imageSize_ = 0;
    BackupStorage* storage_ = nullptr;
    uint32_t blockSize_ = 0;
    BlockRecordList blocks_;
    std::vector<uint8_t> cache_;
    uint64_t cachedBlock_ = 0;
    bool cacheValid_ = false;
    bool cachedBlockFailed_ = false;
    bool checkBlocks_ = false;
    bool numbered_ = false;
    ProblemListener problemListener_;
};

} // namespace orvane
