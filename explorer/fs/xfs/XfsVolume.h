#pragma once
// An XFS file system (version 4, and version 5 with checksums) read through
// the disk's byte source: mounted from its primary superblock; inodes found
// straight from their numbers (allocation group, block in the group, place in
// the block), so that no inode B+tree needs walking; a file's data followed
// through its extent list or extent B+tree to disk extents (holes where the
// file has none, and for unwritten extents); a folder listed from its short
// form or its data blocks; a symbolic link's target read from the inode or
// its own blocks.
//
// Version 5 metadata is trusted only when its checksum holds and it names its
// owner: an inode its own number, a tree or folder block its inode. Features
// that change how the disk is read and that this reader does not know (a
// realtime device, unknown incompatible features) refuse the mount by name.
// A volume is used by one thread at a time and the disk outlives it; nothing
// is ever written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "ExtBlockDevice.h"
#include "ExtBlockRun.h"
#include "FileSystemVolume.h"
#include "XfsDirectoryBlock.h"
#include "XfsGeometry.h"
#include "XfsInodeView.h"

namespace orvane {

class XfsVolume : public FileSystemVolume {
public:
    explicit XfsVolume(const ByteSource& disk) : disk_(disk) {}

    // True when the partition at `partitionFirstLba` starts with an XFS
    // superblock's magic: the bytes are this reader's kind, whether or not
    // it can mount them.
    static bool Probe(const ByteSource& disk, uint64_t partitionFirstLba);

    // Mounts the file system whose partition starts at `partitionFirstLba`:
    // ok, or why not.
    ReadResult mount(uint64_t partitionFirstLba);

    uint64_t rootNode() const override { return rootInode_; }
    // Failed when the volume is not mounted or the inode cannot be read (out
    // of range, no inode magic, a failed checksum). Files, folders and
    // symbolic links are filled; other inodes (devices, pipes) give their
    // times and mode only.
    ReadResult readNode(uint64_t number, NodeRecord& node) override;

    const XfsGeometry& geometry() const { return geometry_; }

private:
    struct CachedBlock {
        uint64_t number = 0;
        std::vector<uint8_t> bytes;
        ReadResult read;
    };

    ReadResult refuse(ReadProblem kind, const std::string& why);
    ReadResult checkSuperblock(ByteSpan superblock);
    ReadResult readInode(uint64_t number, std::vector<uint8_t>& inode);

    uint64_t blocksFor(uint64_t size) const;
    std::vector<ExtBlockRun> forkBlocks(const XfsInodeView& inode, uint64_t number, uint64_t limit, ReadResult& problem);
    void readFile(const XfsInodeView& inode, uint64_t number, NodeRecord& node);
    void readLink(const XfsInodeView& inode, uint64_t number, NodeRecord& node);
    void readRemoteLink(const XfsInodeView& inode, uint64_t number, NodeRecord& node);
    void listFolder(const XfsInodeView& inode, uint64_t number, NodeRecord& node);
    void readFolderBlocks(const std::vector<ExtBlockRun>& layout, uint64_t number, std::vector<XfsDirectoryRecord>& records,
                          ReadResult& problem);
    void addEntry(const XfsDirectoryRecord& record, uint64_t parent, NodeRecord& node);

    const ByteSource& disk_;
    std::optional<ExtBlockDevice> device_;
    XfsGeometry geometry_;
    uint64_t partitionFirstLba_ = 0;
    uint64_t rootInode_ = 0;
    std::optional<CachedBlock> inodeBlock_;   // the last inode block read
};

} // namespace orvane
