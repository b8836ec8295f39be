#pragma once
// A stored file as it stood at a restore point: each block is read from the
// newest file of the chain, up to the point, whose list holds it, through
// that file's own checked block path (StoredFileSource). A block that fails
// its check in that file is reported as such, never read from an older copy.
// A block no file of the chain holds reads as zeros and is reported absent,
// with why (the chain's missing pieces).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BackupStorage.h"
#include "BlockCheck.h"
#include "BlockRecordList.h"
#include "BlockSource.h"
#include "PointBlockMap.h"
#include "StoredFileSource.h"

namespace orvane {

class PointFileSource : public BlockSource {
public:
    struct Layer {
        std::string fileName;          // the container, for messages and alloc
        BackupStorage* storage = nullptr;
        uint64_t fileSize = 0;         // the stored file's size in that container
        BlockRecordList list;
    };

    // `layers` oldest first, the point's own last; the file's size is the
    // last layer's. `oldestWhole`: the oldest layer holds the whole file.
    // `absentWhy` ends the message of a block no layer holds. False with
    // `error` when the layers' block sizes differ or cannot be read.
    bool Open(std::vector<Layer> layers, bool oldestWhole, const std::string& absentWhy, std::string& error);

    void setBlockCheck(BlockCheck check);
    void setProblemListener(StoredFileSource::ProblemListener listener);

    uint64_t size() const override { return blockSize_ == 0 ? 0 : size_; }
    uint32_t blockSize() const override { return blockSize_; }
    ReadResult ReadBlock(uint64_t block, uint8_t* out, bool fillAbsent = true) const override;
    // The oldest layer's sparse blocks.
    bool readsAsZeros(uint64_t block) const override { return map_.LayerOf(block) == PointBlockMap::kSparse; }

    // Where each block comes from: a layer index, PointBlockMap::kSparse or kNoLayer.
    const PointBlockMap& Map() const { return map_; }
    size_t LayerCount() const { return layers_.size(); }
    const std::string& LayerName(size_t layer) const { return names_[layer]; }
    const StoredFileSource& LayerSource(size_t layer) const { return *layers_[layer]; }
    // Blocks no layer holds.
    uint64_t AbsentBlocks() const;
    // The bytes the layers' lists reach, and whether `end` lies past them in a
    // file whose oldest layer holds it whole: its size is then damage, not
    // blocks an older file would give.
    uint64_t ListCovers() const { return map_.MappedBlocks() * blockSize_; }
    bool ClaimsMoreThanListed(uint64_t end) const { return oldestWhole_ && end > ListCovers(); }

private:
    ReadResult copyFromBlock(uint64_t block, uint32_t offsetInBlock, uint32_t length, uint8_t* out) const override;
    // [offsetInBlock, +length) of one block, from the layer that holds it.
    ReadResult readPart(uint64_t block, uint32_t offsetInBlock, uint32_t length, uint8_t* out, bool fillAbsent) const;
    ReadResult unheld(uint64_t block, uint16_t layer, uint32_t length, uint8_t* out, bool fill) const;

    std::vector<std::unique_ptr<StoredFileSource>> layers_;
    std::vector<std::string> names_;
    PointBlockMap map_;
    uint64_t size_ = 0;
    uint32_t blockSize_ = 0;
    std::string absentWhy_;
    bool oldestWhole_ = false;
};

} // namespace orvane
