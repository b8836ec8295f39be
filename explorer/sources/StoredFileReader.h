#pragma once
// Byte-addressed reading of one virtual disk image: a local image file, a
// file stored in the open backup, or a stored file as it stood at a restore
// point of a backup set. The reader is the byte source of the mode it was
// last given (openImage, attach with a block list, or openPoint) and
// delegates to that source. The disk the file holds (the file, or the disk
// inside its VHDX or VHD wrapper) is disk(): every reader of partitions and
// file systems reads that.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "AllocationOutcome.h"
#include "BackupStorage.h"
#include "BlockRecordList.h"
#include "ByteSource.h"
#include "LocalImageSource.h"
#include "StoredFileSource.h"
#include "TaskContext.h"
#include "WrappedDisk.h"

namespace orvane {

class BackupSet;
class PointFileSource;

class StoredFileReader : public ByteSource {
public:
    enum Mode { LocalImage = 0, StoredFile = 1, PointFile = 2 };

    using BlockProblem = StoredFileSource::BlockProblem;
    using ProblemListener = StoredFileSource::ProblemListener;

    StoredFileReader();
    ~StoredFileReader() override;

    // Local image: ok, or why it cannot be opened.
    ReadResult openImage(const std::string& path);
    // A stored file at a restore point, opened over `set`, which the reader
    // keeps while it reads through it.
    void openPoint(std::unique_ptr<PointFileSource> point, std::shared_ptr<const BackupSet> set);
    // Stored file: ok, or Unsupported when the backup's block size cannot be
    // read through a one-block cache (0, above 1 MiB, or not a multiple of 512).
    ReadResult attach(BackupStorage* storage);
    void loadBlockList(const BlockRecordList& source);
    // The file's allocation from its cache, compiled when needed:
    // RecordsAvailable or InconsistentFile. With `useCache` a complete
    // allocation cache is taken as it is.
    AllocationOutcome loadItem(uint32_t page, uint32_t bank, bool useCache, TaskContext& task);
    // The stored file's own size: its reads end there, and loadItem lists no
    // more blocks than it spans.
    void setFileSize(std::optional<uint64_t> size)
    {
        forgetDisk();
        stored_.setFileSize(size);
    }

    // The byte source of the current mode; safe from several threads.
    uint64_t size() const override;
    ReadResult read(uint64_t offset, uint64_t length, uint8_t* out) const override;
    const ByteSource& source() const;
    const StoredFileSource& storedSource() const { return stored_; }

    // Where a differencing disk's parent is looked for, and the file's key
    // for it (its path); a local image looks beside itself unless told otherwise.
    void setParentFinder(WrappedDisk::ParentFinder finder, std::string key);
    // The file's wrapper, opened on the first call after the file was given
    // and kept; safe from several threads. Its disk() is the disk to read.
    const WrappedDisk& wrapped() const;
    // Ok, or why the file's wrapper is known but cannot be read (the disk is then empty).
    ReadResult diskOpened() const;
    const ByteSource& disk() const { return wrapped().disk(); }

    // The point's source in PointFile mode, else null.
    const PointFileSource* pointSource() const { return mode_ == PointFile ? point_.get() : nullptr; }
    // True when block `block` of a stored file is held: its data is stored, or it is a hole by design.
    bool holdsBlock(uint64_t block) const;

    // A stored file of an increment: its list names only the blocks that
    // changed since the point before; the others live in earlier files.
    bool changedBlocksOnly() const;

    // Blocks the file spans: its list's length, or up to the last numbered block.
    uint64_t blockCount() const { return stored_.blockCount(); }
    const BlockRecordList& blockList() const { return stored_.blockList(); }
    uint32_t blockSize() const;
    int mode() const { return mode_; }

    // The block check: how each fetched block is checked (see BlockCheck).
    void setBlockCheck(BlockCheck check) { stored_.setBlockCheck(check); }
    void setProblemListener(ProblemListener listener) { stored_.setProblemListener(std::move(listener)); }

private:
    // The file changed: its wrapper is looked at again on the next disk().
    void forgetDisk();

    int mode_ = LocalImage;
    LocalImageSource image_;
    StoredFileSource stored_;
    std::unique_ptr<PointFileSource> point_;
    std::shared_ptr<const BackupSet> set_;
    BackupStorage* storage_ = nullptr;
    WrappedDisk::ParentFinder finder_;
    std::string key_;
    mutable std::mutex diskMutex_;
    mutable std::unique_ptr<WrappedDisk> wrapped_;
    mutable ReadResult diskOpened_;
};

} // namespace orvane
