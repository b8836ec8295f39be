#pragma once
// The disk inside a virtual-disk file (VHDX, VHD): what every such reader
// tells its opener besides the bytes. A differencing disk names its parent
// (the paths its locator gives, best first, and the identity the parent must
// carry); once a parent is set, the blocks the child does not hold are read
// from it, else they are reported absent.

#include <string>
#include <vector>

#include "ByteSource.h"

namespace orvane {

class VirtualDisk : public ByteSource {
public:
    struct ParentLink {
        std::vector<std::string> paths;   // as the locator stores them, best first
        std::string identity;             // what the parent's identity() must be; empty when unknown
    };

    // "VHDX", "VHD (dynamic)" ...
    virtual std::string formatName() const = 0;
    // What the reader read past (a log not replayed, a parent it lacks).
    virtual const std::vector<std::string>& warnings() const = 0;
    virtual bool hasParent() const = 0;
    virtual const ParentLink& parentLink() const = 0;
    // What a child's link names this disk by (a GUID in its braces, upper case).
    virtual const std::string& identity() const = 0;
    // The parent disk, which outlives this; set before reading starts.
    void setParent(const ByteSource* parent) { parent_ = parent; }
    // The blocks blockIsHole answers for; 0 when the disk tells no holes.
    virtual uint32_t holeBlockSize() const { return 0; }
    // True when the file's own table says block `block` holds no data and
    // reads as zeros; a block it leaves to a parent is not a hole here.
    virtual bool blockIsHole(uint64_t) const { return false; }

protected:
    // Reads [offset, offset + length) of the parent into `out`, or, without
    // one, zeros reported absent under `where`.
    ReadResult readParent(uint64_t offset, uint64_t length, uint8_t* out, const std::string& where) const;

    const ByteSource* parent_ = nullptr;
};

} // namespace orvane
