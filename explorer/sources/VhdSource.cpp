/*
 * Reads the disk inside a VHD file. Open looks for a footer whose checksum holds, first at the
 * file's end and then at its start, and takes the disk's size, type and unique id from it; all
 * fields are big-endian. A fixed disk is the file's first bytes. A dynamic or differencing disk
 * goes through openDynamic, which checks the block size and the reach of the block table and, for
 * a differencing disk, collects the parent link. read cuts a range into blocks, and readBlockPiece
 * resolves each block through its table entry and, on a differencing disk, through its sector
 * bitmap.
 */
#include "VhdSource.h"

#include <algorithm>
#include <cstring>

#include "BlockedDiskRead.h"
#include "ByteSpan.h"
#include "Utf16Text.h"

namespace orvane {

namespace {

constexpr uint64_t kFooterSize = 512;
constexpr uint64_t kDynamicHeaderSize = 1024;
constexpr uint32_t kUnusedBlock = 0xFFFFFFFF;

namespace footer {
constexpr size_t kCookie = 0;          // "conectix"
constexpr size_t kDataOffset = 16;     // u64: the dynamic header
constexpr size_t kCurrentSize = 48;    // u64
constexpr size_t kDiskType = 60;       // u32
constexpr size_t kChecksum = 64;       // u32
constexpr size_t kUniqueId = 68;       // 16 bytes: a child's header names its parent by it
} // namespace footer

namespace dynamic_header {
constexpr size_t kCookie = 0;          // "cxsparse"
constexpr size_t kTableOffset = 16;    // u64
constexpr size_t kMaxTableEntries = 28;   // u32
constexpr size_t kBlockSize = 32;      // u32
constexpr size_t kParentUniqueId = 40; // 16 bytes
constexpr size_t kParentName = 64;     // 512 bytes of UTF-16BE, the parent's file name
constexpr size_t kParentNameSize = 512;
constexpr size_t kLocators = 576;      // 8 entries
constexpr size_t kLocatorCount = 8;
constexpr size_t kLocatorSize = 24;    // u32 platform code, u32 space, u32 data length, u32 reserved, u64 data offset
constexpr size_t kLocatorCode = 0;
constexpr size_t kLocatorLength = 8;
constexpr size_t kLocatorOffset = 16;
constexpr uint32_t kRelativePath = 0x57327275;   // "W2ru": a relative Windows path, UTF-16LE
constexpr uint32_t kAbsolutePath = 0x57326B75;   // "W2ku": an absolute one
constexpr uint32_t kMaxLocatorBytes = 4096;
} // namespace dynamic_header

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t be64(const uint8_t* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }

// Sixteen bytes as 32 upper-case hex digits in stored order, in braces; the footer's id and a
// header's parent id both go through this and give the same text for the same bytes.
std::string idText(const uint8_t* bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "{";
    for (size_t i = 0; i < 16; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text + "}";
}

// UTF-16BE, up to the first zero unit.
std::string utf16beText(const uint8_t* bytes, size_t size)
{
    // Each big-endian pair is swapped into little-endian order so Utf16leToUtf8 can decode it; a
    // lone trailing byte is dropped.
    std::vector<uint8_t> le;
    for (size_t i = 0; i + 1 < size && (bytes[i] | bytes[i + 1]) != 0; i += 2) {
        le.push_back(bytes[i + 1]);
        le.push_back(bytes[i]);
    }
    return Utf16leToUtf8(ByteSpan(le.data(), le.size()));
}

ReadResult corrupt(const std::string& why)
{
    return ReadResult::Failed(ReadProblem::Corrupt, "VHD: " + why);
}

bool isFooter(const uint8_t* bytes)
{
    // The checksum leaves out its own field, so a footer can be checked in place.
    return std::memcmp(bytes + footer::kCookie, "conectix", 8) == 0
           && be32(bytes + footer::kChecksum) == VhdSource::FooterChecksum(bytes);
}

// The footer at the file's end, else the copy a dynamic disk keeps at its start.
bool readFooter(const ByteSource& file, uint8_t* out)
{
    // A file shorter than a footer cannot hold one, at either end.
    if (file.size() < kFooterSize)
        return false;
    if (file.read(file.size() - kFooterSize, kFooterSize, out).ok() && isFooter(out))
        return true;
    return file.read(0, kFooterSize, out).ok() && isFooter(out);
}

} // namespace

// The ones' complement of the byte sum of all 512 footer bytes except the four checksum bytes: a
// sum of 0x1234 gives 0xFFFFEDCB.
uint32_t VhdSource::FooterChecksum(const uint8_t* bytes)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < kFooterSize; ++i)
        if (i < footer::kChecksum || i >= footer::kChecksum + 4)
            sum += bytes[i];
    return ~sum;
}

bool VhdSource::Probe(const ByteSource& file)
{
    uint8_t bytes[kFooterSize];
    return readFooter(file, bytes);
}

const char* VhdSource::kindName() const
{
    switch (kind_) {
    case Kind::Fixed:
        return "VHD (fixed)";
    case Kind::Dynamic:
        return "VHD (dynamic)";
    case Kind::Differencing:
        return "VHD (differencing)";
    }
    return "VHD";
}

ReadOutcome<std::unique_ptr<VhdSource>> VhdSource::Open(const ByteSource& file)
{
    uint8_t bytes[kFooterSize];
    if (!readFooter(file, bytes))
        return ReadOutcome<std::unique_ptr<VhdSource>>::Failed(ReadProblem::Corrupt, "VHD: no footer whose checksum holds");
    std::unique_ptr<VhdSource> source(new VhdSource(file));
    source->uniqueId_ = idText(bytes + footer::kUniqueId);
    source->diskSize_ = be64(bytes + footer::kCurrentSize);
    const uint32_t type = be32(bytes + footer::kDiskType);
    if (type == uint32_t(Kind::Fixed)) {
        source->kind_ = Kind::Fixed;
        // readFooter guarantees the file holds at least a footer, so the subtraction cannot wrap;
        // the disk must fit before the last 512 bytes.
        if (source->diskSize_ > file.size() - kFooterSize)
            return corrupt("a fixed disk of " + std::to_string(source->diskSize_) + " bytes in a file of "
                           + std::to_string(file.size()));
        return source;
    }
    if (type != uint32_t(Kind::Dynamic) && type != uint32_t(Kind::Differencing))
        return corrupt("disk type " + std::to_string(type));
    source->kind_ = Kind(type);
    const ReadResult opened = source->openDynamic(be64(bytes + footer::kDataOffset));
    if (!opened.ok())
        return opened;
    return source;
}

ReadResult VhdSource::openDynamic(uint64_t headerOffset)
{
    uint8_t header[kDynamicHeaderSize];
    // The reach is checked by subtraction, so an offset near the top of the range cannot overflow.
    if (headerOffset > file_.size() || kDynamicHeaderSize > file_.size() - headerOffset
        || !file_.read(headerOffset, sizeof header, header).ok())
        return corrupt("the dynamic header at byte " + std::to_string(headerOffset) + " cannot be read");
    if (std::memcmp(header + dynamic_header::kCookie, "cxsparse", 8) != 0)
        return corrupt("no dynamic header at byte " + std::to_string(headerOffset));
    blockSize_ = be32(header + dynamic_header::kBlockSize);
    batOffset_ = be64(header + dynamic_header::kTableOffset);
    batEntries_ = be32(header + dynamic_header::kMaxTableEntries);
    if (blockSize_ < 512 || blockSize_ % 512 != 0 || blockSize_ > (256u << 20))
        return corrupt("block size " + std::to_string(blockSize_));
    // Blocks the disk needs, rounded up: 10 MiB plus one byte in 2 MiB blocks needs 6 table
    // entries.
    const uint64_t needed = (diskSize_ + blockSize_ - 1) / blockSize_;
    if (needed > batEntries_)
        return corrupt("its table holds " + std::to_string(batEntries_) + " of the " + std::to_string(needed)
                       + " blocks its disk needs");
    // Each table entry is 4 bytes, and all of them must lie inside the file.
    if (batOffset_ > file_.size() || uint64_t(batEntries_) * 4 > file_.size() - batOffset_)
        return corrupt("its table runs past the file's end");
    const uint64_t sectorsPerBlock = blockSize_ / 512;
    // One bit per sector, rounded up to whole bytes and then to whole sectors: a 2 MiB block has
    // 4096 sectors, so 512 bytes of bitmap.
    bitmapBytes_ = uint32_t(((sectorsPerBlock + 7) / 8 + 511) / 512 * 512);
    if (kind_ == Kind::Differencing)
        readParentLink(header);
    return ReadResult::Ok(0);
}

// The relative path first, then the absolute one, then the bare name.
void VhdSource::readParentLink(const uint8_t* header)
{
    namespace d = dynamic_header;
    parentLink_.identity = idText(header + d::kParentUniqueId);
    for (uint32_t wanted : {d::kRelativePath, d::kAbsolutePath})
        for (size_t i = 0; i < d::kLocatorCount; ++i) {
            const uint8_t* entry = header + d::kLocators + i * d::kLocatorSize;
            const uint32_t length = be32(entry + d::kLocatorLength);
            const uint64_t at = be64(entry + d::kLocatorOffset);
            // Locators of another code, empty or over 4096 bytes, or reaching past the file's end
            // are skipped; a read that fails is skipped as well.
            if (be32(entry + d::kLocatorCode) != wanted || length == 0 || length > d::kMaxLocatorBytes
                || at > file_.size() || length > file_.size() - at)
                continue;
            std::vector<uint8_t> path(length);
            if (file_.read(at, length, path.data()).ok())
                parentLink_.paths.push_back(Utf16leToUtf8(ByteSpan(path.data(), path.size())));
        }
    // The bare name comes after every locator path, so it is tried last.
    const std::string name = utf16beText(header + d::kParentName, d::kParentNameSize);
    if (!name.empty())
        parentLink_.paths.push_back(name);
}

// Only a dynamic disk's unused entries are holes: a differencing disk takes those blocks from its
// parent, and a table entry that cannot be read gives false.
bool VhdSource::blockIsHole(uint64_t block) const
{
    uint8_t entry[4];
    return kind_ == Kind::Dynamic && block < batEntries_ && file_.read(batOffset_ + block * 4, 4, entry).ok()
        && be32(entry) == kUnusedBlock;
}

ReadResult VhdSource::readBlockPiece(uint64_t block, uint64_t inBlock, uint64_t length, uint8_t* out) const
{
    ReadResult result = ReadResult::Ok(length);
    const std::string where = "VHD block " + std::to_string(block);
    uint8_t entry[4];
    const ReadResult read = file_.read(batOffset_ + block * 4, 4, entry);
    if (!read.ok()) {
        // A table entry that cannot be read leaves the piece as zeros, with the problem noted on
        // the result.
        std::fill_n(out, length, uint8_t(0));
        result.Note(read.problem, where + ": its table entry: " + read.what);
        return result;
    }
    const uint32_t sector = be32(entry);
    if (sector == kUnusedBlock) {
        if (kind_ == Kind::Differencing)
            return readParent(block * blockSize_ + inBlock, length, out, where);
        std::fill_n(out, length, uint8_t(0));
        return result;
    }
    const uint64_t data = uint64_t(sector) * 512 + bitmapBytes_;
    // The whole block must lie inside the file, not just the piece asked for.
    if (data > file_.size() || blockSize_ > file_.size() - data) {
        std::fill_n(out, length, uint8_t(0));
        result.Note(ReadProblem::Corrupt, where + " lies past the file's end (sector " + std::to_string(sector) + ")");
        return result;
    }
    const ReadResult got = file_.read(data + inBlock, length, out);
    if (!got.ok())
        result.Note(got.problem, where + ": " + got.what);
    if (kind_ != Kind::Differencing)
        return result;
    // A sector whose bit is clear is the parent's.
    std::vector<uint8_t> bitmap(bitmapBytes_);
    // When the bitmap cannot be read, the piece keeps the child's bytes read above and nothing is
    // taken from the parent.
    if (!file_.read(uint64_t(sector) * 512, bitmap.size(), bitmap.data()).ok()) {
        result.Note(ReadProblem::Unreadable, where + ": its sector bitmap cannot be read");
        return result;
    }
    // Sectors touched by the piece, with bits read most significant first: inBlock 700 with length
    // 1000 checks sectors 1 to 3, and any clear ones among them take parent bytes for [700,1024),
    // [1024,1536) and [1536,1700).
    for (uint64_t s = inBlock / 512; s * 512 < inBlock + length; ++s)
        if (!(bitmap[s / 8] & (0x80 >> (s % 8)))) {
            const uint64_t from = std::max(s * 512, inBlock), to = std::min((s + 1) * 512, inBlock + length);
            // The parent's bytes overwrite that part of `out`, at the same disk offset.
            const ReadResult parent = readParent(block * blockSize_ + from, to - from, out + (from - inBlock),
                                                 where + ", sector " + std::to_string(s));
            if (!parent.ok())
                result.Note(parent.problem, parent.what);
        }
    return result;
}

ReadResult VhdSource::read(uint64_t offset, uint64_t length, uint8_t* out) const
{
    // A fixed disk is one block: the file's first bytes.
    return ReadDiskInBlocks("VHD", diskSize_, kind_ == Kind::Fixed ? std::max<uint64_t>(diskSize_, 1) : blockSize_, offset,
                            length, out, [this](uint64_t block, uint64_t inBlock, uint64_t size, uint8_t* to) {
                                if (kind_ == Kind::Fixed)
                                    return file_.read(inBlock, size, to);
                                return readBlockPiece(block, inBlock, size, to);
                            });
}

} // namespace orvane
