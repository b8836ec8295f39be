#pragma once
// The NTFS reader: mounts the file system of one partition and reads nodes
// (MFT records) into NodeRecords.
//
// How the $MFT is found before it can be read: the boot sector names the
// cluster of the $MFT's first record, which is read directly; the runs of its
// $DATA then map every other record, including the extension records that hold
// the rest of the $MFT's own runs when it is fragmented enough to need an
// attribute list. Those are read through the runs the first record holds (the
// extension records of the $MFT lie in its first extent), and the map is then
// made whole.
//
// Nothing read from the image is trusted: attribute offsets and lengths are
// checked against their record, runs against the volume, walks over attribute
// lists and index records are bounded and read each record once.

#include <cstdint>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "FileSystemVolume.h"
#include "NtfsAttribute.h"
#include "NtfsStream.h"

namespace orvane {

class NtfsVolume : public FileSystemVolume {
public:
    explicit NtfsVolume(const ByteSource& disk) : disk_(disk) {}

    // True when the partition at `partitionFirstLba` starts with an NTFS boot
    // sector: the bytes are this reader's kind, whether or not it can mount them.
    static bool Probe(const ByteSource& disk, uint64_t partitionFirstLba);

    // Ok; Corrupt or Unsupported when the partition holds no NTFS volume this
    // reader can read, Unreadable (or the read's own kind) when its boot
    // sector or first MFT record could not be read.
    ReadResult mount(uint64_t partitionFirstLba);

    uint64_t rootNode() const override;
    // Failed when the record cannot be read or is not a file record (node.problem says the same).
    // A node read with trouble (a damaged attribute, compressed data) reads ok with node.problem set.
    ReadResult readNode(uint64_t number, NodeRecord& node) override;

    uint64_t clusterBytes() const { return geometry_.clusterBytes; }
    uint32_t recordBytes() const { return recordBytes_; }
    // The $MFT as a node: its extents map the records; its problem says what
    // of the map could not be read (the records there then fail to read).
    const NodeRecord& mftNode() const { return mft_; }

private:
    struct RecordRead {
        ReadResult result;
        bool usable = false;   // a file record, possibly failing its update sequence check
    };

    ReadResult fail(ReadProblem kind, const std::string& text);
    RecordRead readRecord(uint64_t number, std::vector<uint8_t>& record) const;
    void fillNode(uint64_t number, const std::vector<uint8_t>& base, NodeRecord& node, bool followList) const;
    std::vector<NtfsAttribute> attributesOf(uint64_t number, const std::vector<uint8_t>& record, NodeRecord& node) const;
    void addListedAttributes(uint64_t number, std::vector<NtfsAttribute>& attributes,
                             std::vector<std::vector<uint8_t>>& extensions, NodeRecord& node) const;
    std::vector<uint8_t> attributeListBytes(const NtfsAttribute& list, NodeRecord& node) const;
    void applyFileName(const std::vector<NtfsAttribute>& attributes, NodeRecord& node) const;
    void applyStandardInformation(const std::vector<NtfsAttribute>& attributes, NodeRecord& node) const;
    void applyData(const std::vector<NtfsAttribute>& attributes, NodeRecord& node) const;
    void applyOwnRecord(NodeEntry& entry) const;
    void applyIndex(const std::vector<NtfsAttribute>& attributes, NodeRecord& node) const;
    void readIndexRecords(const NtfsStream& allocation, uint32_t indexRecordBytes, class NtfsFolderListing& listing,
                          NodeRecord& node) const;

    const ByteSource& disk_;
    NtfsGeometry geometry_;
    uint32_t recordBytes_ = 1024;
    NodeRecord mft_;
    bool mounted_ = false;
};

} // namespace orvane
