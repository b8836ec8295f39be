/*
 * Reads one disk image from one of three sources chosen by mode_: a local image file, a stored
 * file in a container with its block list, or a PointFileSource for a restore point. Each switch
 * of source first drops the cached WrappedDisk. That disk is built under diskMutex_ on first use,
 * from the current source, key and parent finder. size and read pass straight through to the
 * current source.
 */
#include "StoredFileReader.h"

#include "BackupSet.h"
#include "LocalParentFinder.h"
#include "PointFileSource.h"

namespace orvane {

StoredFileReader::StoredFileReader() = default;
StoredFileReader::~StoredFileReader() = default;

void StoredFileReader::openPoint(std::unique_ptr<PointFileSource> point, std::shared_ptr<const BackupSet> set)
{
    // The wrapped disk was built on the old source, so it is dropped before the source changes.
    forgetDisk();
    mode_ = PointFile;
    point_ = std::move(point);
    set_ = std::move(set);
}

bool StoredFileReader::holdsBlock(uint64_t block) const
{
    if (mode_ == PointFile) {
        const uint16_t layer = point_->Map().LayerOf(block);
        // In point mode a block counts as held when it is sparse or some layer holds it; kNoLayer
        // blocks are not held.
        return layer == PointBlockMap::kSparse || layer < point_->LayerCount();
    }
    return stored_.holdsBlock(block);
}

uint32_t StoredFileReader::blockSize() const
{
    return mode_ == PointFile ? point_->blockSize() : stored_.blockSize();
}

ReadResult StoredFileReader::openImage(const std::string& path)
{
    forgetDisk();
    mode_ = LocalImage;
    // A local image's parents are searched for beside it, keyed by its path.
    finder_ = LocalParentFinder();
    key_ = path;
    return image_.open(path);
}

ReadResult StoredFileReader::attach(BackupStorage* storage)
{
    forgetDisk();
    storage_ = storage;
    mode_ = StoredFile;
    return stored_.attach(storage);
}

void StoredFileReader::loadBlockList(const BlockRecordList& source)
{
    forgetDisk();
    mode_ = StoredFile;
    BlockRecordList copy;
    // Copied record by record, so the caller's list is left as it was.
    copy.Reserve(source.Count());
    for (uint64_t i = 0; i < source.Count(); ++i)
        copy.Append(source.at(i));
    stored_.setBlockList(std::move(copy));
}

AllocationOutcome StoredFileReader::loadItem(uint32_t page, uint32_t bank, bool useCache, TaskContext& task)
{
    forgetDisk();
    mode_ = StoredFile;
    // The old list is cleared first, so a reader without storage ends with an empty list.
    stored_.setBlockList({});
    if (!storage_)
        return AllocationOutcome::InconsistentFile;
    BlockRecordList blocks;
    // The stored file's size goes into the allocation load, and the list it yields is kept
    // whatever the outcome.
    const AllocationOutcome result = storage_->LoadFileAllocation(page, bank, useCache, task, &blocks, stored_.fileSize());
    stored_.setBlockList(std::move(blocks));
    return result;
}

void StoredFileReader::setParentFinder(WrappedDisk::ParentFinder finder, std::string key)
{
    forgetDisk();
    finder_ = std::move(finder);
    key_ = std::move(key);
}

void StoredFileReader::forgetDisk()
{
    std::lock_guard<std::mutex> lock(diskMutex_);
    wrapped_.reset();
}

const WrappedDisk& StoredFileReader::wrapped() const
{
    std::lock_guard<std::mutex> lock(diskMutex_);
    // Built once, on first use. The lock lets several readers ask at once while only one of them
    // opens the disk, and the result of that open is kept for diskOpened.
    if (!wrapped_) {
        auto wrapped = std::make_unique<WrappedDisk>();
        diskOpened_ = wrapped->open(source(), key_, finder_);
        wrapped_ = std::move(wrapped);
    }
    return *wrapped_;
}

ReadResult StoredFileReader::diskOpened() const
{
    // Makes sure the disk has been opened; the lock is taken again here because wrapped() holds it
    // only while it runs.
    wrapped();
    std::lock_guard<std::mutex> lock(diskMutex_);
    return diskOpened_;
}

const ByteSource& StoredFileReader::source() const
{
    if (mode_ == LocalImage)
        return image_;
    if (mode_ == PointFile)
        return *point_;
    return stored_;
}

uint64_t StoredFileReader::size() const
{
    return source().size();
}

ReadResult StoredFileReader::read(uint64_t offset, uint64_t length, uint8_t* out) const
{
    return source().read(offset, length, out);
}

} // namespace orvane

namespace orvane {

bool StoredFileReader::changedBlocksOnly() const
{
    const BlockRecordList& list = stored_.blockList();
    // True only in stored-file mode, when the list is not empty and its first record is an
    // increment entry.
    return mode_ == StoredFile && list.Count() > 0 && list.at(0).isIncrementEntry();
}

} // namespace orvane
