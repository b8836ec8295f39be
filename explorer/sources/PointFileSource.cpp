/*
 * Stacks a chain's files oldest first as StoredFileSources that share one block size. It then
 * builds a PointBlockMap naming, for each block, the layer that holds it, or marking it sparse or
 * held by none. Block reads go through that map to the holding layer's ReadListed. Unheld blocks
 * are zeroed, and those that are not sparse are reported Absent with absentWhy. Open replaces the
 * layers, so setBlockCheck and setProblemListener reach only the layers made by the last Open and
 * must be called after it.
 */
#include "PointFileSource.h"

#include <cstring>

namespace orvane {

bool PointFileSource::Open(std::vector<Layer> layers, bool oldestWhole, const std::string& absentWhy,
                           std::string& error)
{
    // State from any earlier Open is cleared before the new layers are attached.
    layers_.clear();
    names_.clear();
    blockSize_ = 0;
    absentWhy_ = absentWhy;
    oldestWhole_ = oldestWhole;
    if (layers.empty()) {
        error = "no file of the chain holds it";
        return false;
    }
    // Addresses of each layer's own block list, gathered for the map; they stay put as layers_
    // grows because each StoredFileSource sits behind a unique_ptr.
    std::vector<const BlockRecordList*> lists;
    for (Layer& layer : layers) {
        auto source = std::make_unique<StoredFileSource>();
        const ReadResult attached = source->attach(layer.storage);
        if (!attached.ok()) {
            error = layer.fileName + ": " + attached.what;
            return false;
        }
        // Every layer must share the first layer's block size, so that one block number names the
        // same bytes in each file.
        if (blockSize_ != 0 && source->blockSize() != blockSize_) {
            error = layer.fileName + ": its block size " + std::to_string(source->blockSize()) + " is not the "
                + std::to_string(blockSize_) + " of the older files of the chain";
            return false;
        }
        blockSize_ = source->blockSize();
        source->setFileSize(layer.fileSize);
        source->setBlockList(std::move(layer.list));
        lists.push_back(&source->blockList());
        names_.push_back(layer.fileName);
        layers_.push_back(std::move(source));
    }
    // The size is that of the last layer, the point's own file; the block count rounds up, so
    // 10000 bytes in 4096-byte blocks make 3 blocks.
    size_ = layers.back().fileSize;
    const uint64_t blocks = size_ / blockSize_ + (size_ % blockSize_ != 0);
    if (!map_.Build(lists, oldestWhole, blocks, error)) {
        // A failed map leaves blockSize_ at zero, so size() reads zero and ReadBlock refuses.
        blockSize_ = 0;
        return false;
    }
    return true;
}

void PointFileSource::setBlockCheck(BlockCheck check)
{
    for (auto& layer : layers_)
        layer->setBlockCheck(check);
}

// Each layer's problems name the block and, first, the file that holds it.
void PointFileSource::setProblemListener(StoredFileSource::ProblemListener listener)
{
    for (size_t l = 0; l < layers_.size(); ++l) {
        // An empty listener clears every layer's listener instead of being wrapped.
        if (!listener) {
            layers_[l]->setProblemListener({});
            continue;
        }
        // Each layer gets its own wrapper that captures that layer's file name.
        layers_[l]->setProblemListener([listener, name = names_[l]](const StoredFileSource::BlockProblem& problem) {
            listener({problem.block, name + ": " + problem.reason});
        });
    }
}

uint64_t PointFileSource::AbsentBlocks() const
{
    // Blocks past the mapped range count as absent, and so does each mapped block marked kNoLayer;
    // sparse blocks are not counted.
    uint64_t absent = map_.Blocks() - map_.MappedBlocks();
    for (uint64_t b = 0; b < map_.MappedBlocks(); ++b)
        absent += map_.LayerOf(b) == PointBlockMap::kNoLayer;
    return absent;
}

ReadResult PointFileSource::unheld(uint64_t block, uint16_t layer, uint32_t length, uint8_t* out, bool fill) const
{
    // A sparse block is always zeroed and succeeds. Any other unheld block is zeroed only when
    // fill asks for it, and fails as Absent with its place and absentWhy_.
    const bool sparse = layer == PointBlockMap::kSparse;
    if (sparse || fill)
        std::memset(out, 0, length);
    if (sparse)
        return ReadResult::Ok(length);
    return ReadResult::Failed(ReadProblem::Absent, place(block) + ": " + absentWhy_, length);
}

ReadResult PointFileSource::readPart(uint64_t block, uint32_t offsetInBlock, uint32_t length, uint8_t* out,
                                     bool fillAbsent) const
{
    const uint16_t layer = map_.LayerOf(block);
    // Layer values at or beyond the layer count are the map's markers, not layers.
    if (layer >= layers_.size())
        return unheld(block, layer, length, out, fillAbsent);
    // The map also gives the block's record in that layer's list, which the layer reads and checks
    // itself.
    return layers_[layer]->ReadListed(block, map_.RecordOf(block), offsetInBlock, length, out);
}

ReadResult PointFileSource::ReadBlock(uint64_t block, uint8_t* out, bool fillAbsent) const
{
    if (blockSize_ == 0)
        return ReadResult::Failed(ReadProblem::Unreadable, "the stored file cannot be read");
    return readPart(block, 0, blockSize_, out, fillAbsent);
}

ReadResult PointFileSource::copyFromBlock(uint64_t block, uint32_t offsetInBlock, uint32_t length, uint8_t* out) const
{
    // Reads through read() always fill absent parts with zeros, as read() reports them.
    return readPart(block, offsetInBlock, length, out, true);
}

} // namespace orvane
