#pragma once
// An ext2, ext3 or ext4 file system (partition type 131) read through the
// disk's byte source: mounted from its superblock, inodes found through the
// group descriptor table, a file's data followed through its extent tree or
// block map to disk extents (holes where the file has none), a folder listed
// from its directory records.
//
// Reading a folder of many files stays close to one read per inode table block
// and one per contiguous stretch of folder blocks: the descriptor table's
// blocks are read once per mount, and the last inode table block read is kept,
// so that the inodes of one folder (usually neighbours) cost one read a block.
// A volume is used by one thread at a time and the disk outlives it; nothing
// is ever written.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ByteSource.h"
#include "ExtBlockDevice.h"
#include "ExtBlockRun.h"
#include "ExtDirectoryBlock.h"
#include "ExtFormat.h"
#include "ExtInodeView.h"
#include "FileSystemVolume.h"

namespace orvane {

class ExtVolume : public FileSystemVolume {
public:
    // What the superblock says the file system is.
    enum class Variant { None = 0, Plain = 1, NeedsRecovery = 2, Extents = 3 };

    explicit ExtVolume(const ByteSource& disk) : disk_(disk) {}

    // True when the partition at `partitionFirstLba` holds an ext superblock
    // (its magic and a block size ext uses): the bytes are this reader's kind,
    // whether or not it can mount them.
    static bool Probe(const ByteSource& disk, uint64_t partitionFirstLba);

    // Mounts the file system whose partition starts at `partitionFirstLba` on
    // the disk: ok, or why not.
    ReadResult mount(uint64_t partitionFirstLba);

    uint64_t rootNode() const override { return ext::kRootInode; }
    // Failed when the volume is not mounted, the inode number is out of
    // range or the inode cannot be read. node.problem says what the read met
    // that was not the stored data. Inodes that are neither files nor folders
    // (links, devices) give an empty node, read ok.
    ReadResult readNode(uint64_t number, NodeRecord& node) override;

    Variant variant() const { return variant_; }
    uint32_t blockSize() const { return blockSize_; }
    uint32_t inodeSize() const { return inodeSize_; }
    uint64_t groupCount() const { return groupCount_; }
    uint64_t blockCount() const { return device_ ? device_->blockCount() : 0; }

private:
    // A block read once and kept, with what its read met.
    struct CachedBlock {
        std::vector<uint8_t> bytes;
        ReadResult read;
    };

    ReadResult refuse(ReadProblem kind, const std::string& why);
    ByteSpan superblock() const { return ByteSpan(superblock_.data(), superblock_.size()); }
    uint64_t descriptorBlock(uint64_t tableBlock) const;
    bool groupHasSuperblock(uint64_t group) const;
    const CachedBlock& descriptorTableBlock(uint64_t tableBlock);
    ReadResult inodeTableStart(uint64_t group, uint64_t& block);
    ReadResult readInode(uint64_t number, std::vector<uint8_t>& inode);

    void fillTimeline(const ExtInodeView& inode, NodeTimeline& timeline) const;
    uint64_t blocksFor(uint64_t size) const;
    std::vector<ExtBlockRun> fileBlocks(const ExtInodeView& inode, uint64_t size, uint64_t number, ReadResult& problem);
    void readFile(const ExtInodeView& inode, uint64_t number, NodeRecord& node);
    void listFolder(const ExtInodeView& inode, uint64_t number, NodeRecord& node);
    void readFolderBlocks(const ExtBlockRun& run, uint64_t number, std::vector<ExtDirectoryRecord>& records,
                          ReadResult& problem);
    void addEntry(const ExtDirectoryRecord& record, uint64_t parent, NodeRecord& node);

    const ByteSource& disk_;
    std::array<uint8_t, ext::kSuperblockSize> superblock_{};
    std::optional<ExtBlockDevice> device_;
    uint64_t partitionFirstLba_ = 0;
    Variant variant_ = Variant::None;
    uint32_t blockSize_ = 0;
    uint32_t inodeSize_ = 0;
    uint32_t descriptorSize_ = 0;
    uint64_t groupCount_ = 0;
    uint64_t inodesPerGroup_ = 0;
    uint64_t inodeCount_ = 0;

    std::unordered_map<uint64_t, CachedBlock> descriptorBlocks_;   // by block of the descriptor table
    uint64_t inodeBlockNumber_ = 0;
    std::optional<CachedBlock> inodeBlock_;                       // the last inode table block read
};

} // namespace orvane
