#include "StoredFileReader.h"

#include <algorithm>

namespace orvane {

StoredFileReader::StoredFileReader() = default;

int StoredFileReader::openImage(const std::string& path)
{
    mode_ = LocalImage;
    if (image_.open(path) != 0) {
        lastErrorText_ = image_.errorText();
        return -1;
    }
    return 0;
}

int StoredFileReader::attach(BackupStorage* storage)
{
    storage_ = storage;
    mode_ = StoredFile;
    if (stored_.attach(storage) != 0) {
        lastErrorText_ = stored_.errorText();
        return -1;
    }
    return 0;
}

int StoredFileReader::loadBlockList(const BlockRecordList& source)
{
    mode_ = StoredFile;
    BlockRecordList copy;
    copy.Reserve(source.Count());
    for (uint64_t i = 0; i < source.Count(); ++i)
        copy.Append(source.at(i));
    stored_.setBlockList(std::move(copy));
    return 0;
}

int StoredFileReader::loadItem(uint32_t page, uint32_t bank, bool useCache, TaskContext& task)
{
    mode_ = StoredFile;
    stored_.setBlockList({});
    if (!storage_)
        return RESULT_INCONSISTENT_FILE;
    BlockRecordList blocks;
    const int result = storage_->LoadFileAllocation(page, bank, useCache, task, &blocks, stored_.fileSize());
    stored_.setBlockList(std::move(blocks));
    return result;
}

const ByteSource& StoredFileReader::source() const
{
    if (mode_ == LocalImage)
        return image_;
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

int64_t StoredFileReader::read(uint64_t offset, void* destination, uint64_t length)
{
    auto* out = static_cast<uint8_t*>(destination);
    if (mode_ == LocalImage)
        return readImage(offset, out, length);
    const ReadResult result = stored_.read(offset, length, out);
    lastError_ = result.ok() ? 0 : result.problem == ReadProblem::Corrupt ? kDigestMismatch : kOutOfRange;
    return int64_t(length);
}

// Up to the image's end only; an offset past it fails with -2 and leaves the
// destination alone, and the last error stays as it was after a good read.
int64_t StoredFileReader::readImage(uint64_t offset, uint8_t* destination, uint64_t length)
{
    if (offset > image_.size()) {
        lastError_ = kOutOfRange;
        return 0;
    }
    const uint64_t inside = std::min(length, image_.size() - offset);
    const ReadResult result = image_.read(offset, inside, destination);
    return result.ok() ? int64_t(inside) : -1;
}

} // namespace orvane
