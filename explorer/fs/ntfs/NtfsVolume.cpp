/*
 * Mounts an NTFS volume from its boot sector and reads MFT records into node records. mount checks
 * the geometry, reads the $MFT's first record and builds mft_, the map of the $MFT's own data,
 * which readRecord then uses to fetch any record by number. readNode fills a node through
 * fillNode: the attributes of the record and of its extension records, then name, times, data
 * extents, folder index and timeline. mounted_ is true only after a mount that passed every check.
 */
#include "NtfsVolume.h"

#include <algorithm>
#include <unordered_set>

#include "ByteSpan.h"
#include "NodeData.h"
#include "NtfsFixup.h"
#include "NtfsFolderListing.h"
#include "NtfsFormat.h"
#include "NtfsRecord.h"
#include "NtfsTimeline.h"
#include "Utf16Text.h"

namespace orvane {

namespace {

// The largest cluster mount accepts, 2 MiB; the cluster size byte and sector size can describe
// larger ones.
constexpr uint64_t kMaxClusterBytes = uint64_t(2) << 20;
// Far past any real attribute list (thousands of extension records take a few
// hundred KiB) and index (a million names take about 100 MiB), so that a
// damaged size cannot make a read unbounded.
constexpr uint64_t kMaxAttributeListBytes = uint64_t(4) << 20;
// At most this many distinct extension records are followed for one node; any beyond that are
// noted and dropped.
constexpr uint64_t kMaxExtensionRecords = 65536;
constexpr uint64_t kMaxIndexBytes = uint64_t(1) << 30;
constexpr uint64_t kIndexChunkBytes = uint64_t(1) << 20;   // index records are read this many at a time

// Clearing the lowest set bit leaves 0 only for powers of two: 8 & 7 is 0, while 12 & 11 is 8.
// Zero is excluded.
bool IsPowerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The cluster size byte: a count of sectors, or from 0xF4 on a negative power of two.
uint64_t SectorsPerCluster(uint8_t value)
{
    // 0xF4 is 244, so 256 - 244 gives 2^12 = 4096 sectors, and 0xFF gives 2. Below 0xF4, a count
    // that is not a power of two gives 0, which mount rejects.
    if (value >= 0xF4)
        return uint64_t(1) << (256 - value);
    return IsPowerOfTwo(value) ? value : 0;
}

// The record size byte: clusters when positive, 2^-value bytes when negative.
uint64_t RecordBytes(int8_t value, uint64_t clusterBytes)
{
    // For example, 0xF6 read as int8 is -10, giving 2^10 = 1024 bytes, and 1 with 4096-byte
    // clusters gives 4096. The -31 floor keeps the shift within 64 bits; zero and anything below
    // -31 give 0.
    if (value > 0)
        return uint64_t(value) * clusterBytes;
    if (value < 0 && value >= -31)
        return uint64_t(1) << -value;
    return 0;
}

// The span views the vector's bytes and is valid only while the vector lives and is not resized.
ByteSpan SpanOf(const std::vector<uint8_t>& bytes) { return ByteSpan(bytes.data(), bytes.size()); }

std::string RecordText(uint64_t number) { return "MFT record " + std::to_string(number); }

// A stream's bytes read as a node's data would be: the extents, cut to the size.
NodeRecord StreamNode(const NtfsStream& stream)
{
    // Lets ReadNodeData read an attribute's stream the same way it reads a file's data.
    NodeRecord node;
    node.size = stream.size;
    node.extents = stream.extents;
    return node;
}

} // namespace

uint64_t NtfsVolume::rootNode() const { return ntfs::kRootRecord; }

bool NtfsVolume::Probe(const ByteSource& disk, uint64_t partitionFirstLba)
{
    // A start sector at or past the disk's last whole sector cannot hold a boot sector.
    if (partitionFirstLba >= disk.size() / ntfs::kSectorBytes)
        return false;
    std::vector<uint8_t> boot(ntfs::kSectorBytes, 0);
    return disk.read(partitionFirstLba * ntfs::kSectorBytes, boot.size(), boot.data()).ok()
        && ntfs::boot::Holds(SpanOf(boot));
}

ReadResult NtfsVolume::fail(ReadProblem kind, const std::string& text)
{
    // Each failed check in mount returns through here, so a failed mount leaves the volume
    // unmounted.
    mounted_ = false;
    return ReadResult::Failed(kind, text);
}

ReadResult NtfsVolume::mount(uint64_t partitionFirstLba)
{
    using namespace ntfs::boot;
    mounted_ = false;
    mft_ = NodeRecord{};
    // Keeps the partition's byte offset below half of the 64-bit range, leaving room for the
    // volume-size check further down.
    if (partitionFirstLba > (UINT64_MAX / 2) / ntfs::kSectorBytes)
        return fail(ReadProblem::Corrupt, "LBA " + std::to_string(partitionFirstLba) + " lies past any disk");
    const uint64_t start = partitionFirstLba * ntfs::kSectorBytes;
    std::vector<uint8_t> boot(ntfs::kSectorBytes, 0);
    const ReadResult bootRead = disk_.read(start, boot.size(), boot.data());
    if (!bootRead.ok())
        return fail(bootRead.problem, "boot sector at LBA " + std::to_string(partitionFirstLba) + ": " + bootRead.Text());
    const ByteSpan b = SpanOf(boot);
    if (!ntfs::boot::Holds(b))
        return fail(ReadProblem::Corrupt, "no NTFS boot sector at LBA " + std::to_string(partitionFirstLba));

    const uint64_t bytesPerSector = b.u16le(kBytesPerSector);
    const uint64_t sectorsPerCluster = SectorsPerCluster(b.u8(kSectorsPerCluster));
    // Sector sizes from 512 to 4096 and clusters of at most 2 MiB are accepted. For example, 512
    // bytes and 8 sectors make a 4096-byte cluster.
    if (bytesPerSector < 512 || bytesPerSector > 4096 || !IsPowerOfTwo(bytesPerSector) || sectorsPerCluster == 0
        || sectorsPerCluster * bytesPerSector > kMaxClusterBytes)
        return fail(ReadProblem::Corrupt, "boot sector: " + std::to_string(bytesPerSector) + " bytes per sector and cluster size byte "
                            + ntfs::Hex(b.u8(kSectorsPerCluster)) + " are not a valid NTFS geometry");
    const uint64_t clusterBytes = bytesPerSector * sectorsPerCluster;
    const uint64_t totalSectors = b.u64le(kTotalSectors);
    // The volume's end must stay addressable in 64 bits from the partition's start.
    if (totalSectors > (UINT64_MAX / 2 - start) / bytesPerSector)
        return fail(ReadProblem::Corrupt, "boot sector: the volume's " + std::to_string(totalSectors) + " sectors lie past any disk");
    geometry_.partitionFirstLba = partitionFirstLba;
    geometry_.clusterBytes = clusterBytes;
    // Only whole clusters count. For example, 1,000,001 sectors of 512 bytes with 4096-byte
    // clusters give 125,000 clusters, and the trailing sector is dropped.
    geometry_.volumeClusters = totalSectors * bytesPerSector / clusterBytes;

    const uint64_t recordBytes = RecordBytes(int8_t(b.u8(kClustersPerRecord)), clusterBytes);
    if (recordBytes != 1024 && recordBytes != 4096)
        return fail(ReadProblem::Unsupported, "MFT record size " + std::to_string(recordBytes) + " is not supported (1024 or 4096 bytes)");
    recordBytes_ = uint32_t(recordBytes);
    const uint64_t mftCluster = b.u64le(kMftCluster);
    // The first record must fit between the $MFT's cluster and the volume's end; written as a
    // subtraction, the check cannot overflow.
    if (mftCluster >= geometry_.volumeClusters || recordBytes > (geometry_.volumeClusters - mftCluster) * clusterBytes)
        return fail(ReadProblem::Corrupt, "boot sector: the $MFT's cluster " + std::to_string(mftCluster) + " lies outside the volume ("
                            + std::to_string(geometry_.volumeClusters) + " clusters)");

    std::vector<uint8_t> record(recordBytes, 0);
    const ReadResult recordRead = disk_.read(start + mftCluster * clusterBytes, recordBytes, record.data());
    if (!recordRead.ok())
        return fail(recordRead.problem, "the $MFT's first record: " + recordRead.Text());
    // The signature is checked before the update sequence is applied to the buffer.
    if (!NtfsRecord(SpanOf(record)).isFileRecord())
        return fail(ReadProblem::Corrupt, "the $MFT's first record (cluster " + std::to_string(mftCluster) + ") is not a file record");
    if (!ApplyNtfsFixup(record.data(), record.size()))
        return fail(ReadProblem::Corrupt, "the $MFT's first record fails its update sequence check");

    // First the runs the record itself holds, then, through them, the whole map.
    fillNode(ntfs::kMftRecord, record, mft_, false);
    NodeRecord whole;
    fillNode(ntfs::kMftRecord, record, whole, true);
    // The listed map replaces the base record's own only when its extentSectors() is at least as
    // large.
    if (whole.extentSectors() >= mft_.extentSectors())
        mft_ = std::move(whole);
    // Damage or a block the backup lacks costs the records it holds; compressed runs map nothing.
    if (mft_.problem.problem == ReadProblem::Unsupported)
        return fail(ReadProblem::Unsupported, "the $MFT's data: " + mft_.problem.Text());
    // The $MFT must reach past the root folder's record number and have non-zero extentSectors();
    // Corrupt notes short of that still leave the volume mounted.
    if (mft_.size / recordBytes_ <= ntfs::kRootRecord || mft_.extentSectors() == 0)
        return fail(ReadProblem::Corrupt, "the $MFT's data holds " + std::to_string(mft_.size) + " bytes, not the system files");
    mounted_ = true;
    return ReadResult::Ok(0);
}

NtfsVolume::RecordRead NtfsVolume::readRecord(uint64_t number, std::vector<uint8_t>& record) const
{
    RecordRead read;
    // The buffer is always resized and zeroed, even for a number that is refused.
    record.assign(recordBytes_, 0);
    // A partial record at the $MFT's end is not counted: 4500 bytes of 1024-byte records give 4
    // records.
    const uint64_t records = mft_.size / recordBytes_;
    if (number >= records) {
        read.result = ReadResult::Failed(ReadProblem::Corrupt, RecordText(number) + " lies past the end of the $MFT ("
                                                                   + std::to_string(records) + " records)");
        return read;
    }
    const ReadResult bytes = ReadNodeData(disk_, mft_, number * recordBytes_, recordBytes_, record.data());
    if (!bytes.ok()) {
        read.result = ReadResult::Failed(bytes.problem, RecordText(number) + ": " + bytes.what);
        return read;
    }
    if (!NtfsRecord(SpanOf(record)).isFileRecord()) {
        read.result = ReadResult::Failed(ReadProblem::Corrupt, RecordText(number) + " is not a file record");
        return read;
    }
    // usable tells the caller the bytes may be parsed, while result alone tells whether they
    // passed the update sequence check.
    read.usable = true;
    // A record written in part is still read for what it shows, and says so.
    read.result = ApplyNtfsFixup(record.data(), record.size())
        ? ReadResult::Ok(recordBytes_)
        : ReadResult::Failed(ReadProblem::Corrupt, RecordText(number) + " fails its update sequence check", recordBytes_);
    return read;
}

ReadResult NtfsVolume::readNode(uint64_t number, NodeRecord& node)
{
    // When startNode returns false, node.problem is returned as it stands.
    if (!startNode(node, number, geometry_.partitionFirstLba, mounted_, "no NTFS volume is mounted"))
        return node.problem;
    std::vector<uint8_t> record;
    const RecordRead read = readRecord(number, record);
    // A failed update sequence stays in node.problem while the node is still filled, and the call
    // then returns Ok, so the damage is found only in node.problem.
    node.problem = read.result;
    if (!read.usable)
        return node.problem;   // failed whenever the record is not usable
    fillNode(number, record, node, true);
    return ReadResult::Ok(0);
}

void NtfsVolume::fillNode(uint64_t number, const std::vector<uint8_t>& base, NodeRecord& node, bool followList) const
{
    const NtfsRecord record(SpanOf(base));
    node.flags = record.flags();
    node.inUse = record.inUse();
    node.isFolder = record.isFolder();

    // Attributes from the base record come first, followed by those from extension records in the
    // order the list first names them.
    std::vector<NtfsAttribute> attributes = attributesOf(number, base, node);
    std::vector<std::vector<uint8_t>> extensions;   // owns the bytes the listed attributes view
    if (followList)
        addListedAttributes(number, attributes, extensions, node);
    // The order of these calls matters. $STANDARD_INFORMATION times replace the name's times where
    // they are non-zero, and applyData reads the compressed flag that applyFileName set.
    // FillNtfsTimeline sees isFolder after applyIndex has set it for an index root.
    applyFileName(attributes, node);
    applyStandardInformation(attributes, node);
    applyData(attributes, node);
    applyIndex(attributes, node);
    FillNtfsTimeline(SpanOf(base), attributes, node);
}

// A folder's index holds a copy of each child's name attribute, written when
// the name was: its size and times can be stale (system files show 0 bytes
// and no times there). The child's own record gives them.
void NtfsVolume::applyOwnRecord(NodeEntry& entry) const
{
    std::vector<uint8_t> record;
    // An unreadable child record leaves the index entry's values as they are.
    if (!readRecord(entry.node, record).usable)
        return;
    NodeRecord child;
    child.nodeNumber = entry.node;
    std::vector<NtfsAttribute> attributes = attributesOf(entry.node, record, child);
    std::vector<std::vector<uint8_t>> extensions;   // owns the bytes the listed attributes view
    addListedAttributes(entry.node, attributes, extensions, child);
    // Seeding the child's times from the entry keeps them wherever the child has no usable name or
    // standard information times.
    child.created = entry.created;
    child.modified = entry.modified;
    child.accessed = entry.accessed;
    applyFileName(attributes, child);
    applyStandardInformation(attributes, child);
    entry.created = child.created;
    entry.modified = child.modified;
    entry.accessed = child.accessed;
    // A folder keeps the size from its index entry.
    if (!entry.isFolder) {
        applyData(attributes, child);
        entry.size = child.size;
    }
}

// The times the file system keeps current. A time left at zero there (a
// system file that was never touched) keeps the name attribute's copy.
void NtfsVolume::applyStandardInformation(const std::vector<NtfsAttribute>& attributes, NodeRecord& node) const
{
    using namespace ntfs::standard_information;
    for (const NtfsAttribute& attribute : attributes) {
        if (attribute.type() != ntfs::attribute::kStandardInformation || attribute.nonResident())
            continue;
        const ByteSpan value = attribute.value();
        // A value too short for the times is skipped and the next $STANDARD_INFORMATION is tried;
        // only the first that fits is used.
        if (!value.contains(0, kTimesEnd))
            continue;
        const std::pair<size_t, int64_t*> times[] = {
            {kCreated, &node.created}, {kModified, &node.modified}, {kAccessed, &node.accessed}};
        for (const auto& [offset, time] : times)
            if (value.u64le(offset) != 0)
                *time = NtfsTimeToUnix(value.u64le(offset));
        return;
    }
}

std::vector<NtfsAttribute> NtfsVolume::attributesOf(uint64_t number, const std::vector<uint8_t>& record,
                                                     NodeRecord& node) const
{
    NtfsRecord::Attributes walk = NtfsRecord(SpanOf(record)).attributes();
    if (!walk.fault.empty())
        node.problem.Note(ReadProblem::Corrupt, RecordText(number) + ": " + walk.fault);
    // Attributes found before a fault are kept, and the fault is added to node.problem under the
    // record's number.
    return std::move(walk.list);
}

void NtfsVolume::addListedAttributes(uint64_t number, std::vector<NtfsAttribute>& attributes,
                                     std::vector<std::vector<uint8_t>>& extensions, NodeRecord& node) const
{
    using namespace ntfs::attribute_list;
    // Only the first $ATTRIBUTE_LIST among the attributes is followed.
    const auto list = std::find_if(attributes.begin(), attributes.end(), [](const NtfsAttribute& attribute) {
        return attribute.type() == ntfs::attribute::kAttributeList;
    });
    if (list == attributes.end())
        return;
    const std::vector<uint8_t> bytes = attributeListBytes(*list, node);
    const ByteSpan entries = SpanOf(bytes);

    // Each extension record once, in the order the list first names it.
    std::vector<uint64_t> records;
    // Seeded with the node's own number and the $MFT's record, so neither is read as an extension
    // even when the list names it.
    std::unordered_set<uint64_t> seen{number, ntfs::kMftRecord};
    // A zero length would never advance, so it ends the walk just as the end type does; fewer than
    // kMinimumLength bytes left also ends it.
    for (size_t at = 0; entries.contains(at, kMinimumLength);) {
        const uint16_t length = entries.u16le(at + kLength);
        if (entries.u32le(at + kType) == ntfs::attribute::kEnd || length == 0)
            break;
        const uint64_t reference = ntfs::RecordOf(entries.u64le(at + kRecord));
        if (seen.insert(reference).second)
            records.push_back(reference);
        at += length;
    }
    if (records.size() > kMaxExtensionRecords) {
        node.problem.Note(ReadProblem::Corrupt, RecordText(number) + ": the attribute list names "
                                                    + std::to_string(records.size()) + " extension records");
        // The first kMaxExtensionRecords in list order are kept.
        records.resize(kMaxExtensionRecords);
    }

    extensions.reserve(records.size());
    for (uint64_t extension : records) {
        std::vector<uint8_t> record;
        const RecordRead read = readRecord(extension, record);
        // A record that fails its update sequence is noted and still used.
        if (!read.result.ok())
            node.problem.Note(read.result.problem, read.result.what);
        if (!read.usable)
            continue;
        // A record whose base reference names another record is noted and its attributes are left
        // out.
        if (NtfsRecord(SpanOf(record)).baseRecord() != number) {
            node.problem.Note(ReadProblem::Corrupt, RecordText(extension) + " is not an extension of " + RecordText(number));
            continue;
        }
        // The record is moved into extensions before it is walked, so its attributes point into
        // bytes that outlive this loop.
        extensions.push_back(std::move(record));
        // Extension records hold no attribute list of their own: one found there is not followed.
        for (const NtfsAttribute& attribute : attributesOf(extension, extensions.back(), node))
            if (attribute.type() != ntfs::attribute::kAttributeList)
                attributes.push_back(attribute);
    }
}

std::vector<uint8_t> NtfsVolume::attributeListBytes(const NtfsAttribute& list, NodeRecord& node) const
{
    if (!list.nonResident()) {
        // An overlong resident value is noted and then copied as value() gives it.
        if (!list.valueFits())
            node.problem.Note(ReadProblem::Corrupt, "the attribute list's value runs past its attribute");
        const ByteSpan value = list.value();
        return std::vector<uint8_t>(value.data(), value.data() + value.size());
    }
    // A non-resident list is assembled as a stream of a single piece.
    const NtfsStream stream = AssembleNtfsStream({list}, geometry_);
    if (!stream.problem.ok())
        node.problem.Note(stream.problem.problem, "attribute list: " + stream.problem.what);
    // Above kMaxAttributeListBytes nothing is read and an empty list results, so no extension
    // record is followed.
    if (stream.size > kMaxAttributeListBytes) {
        node.problem.Note(ReadProblem::Corrupt, "the attribute list's size " + std::to_string(stream.size) + " is not credible");
        return {};
    }
    // The buffer is zero-filled before the read, and a failed read is noted while the bytes are
    // returned anyway.
    std::vector<uint8_t> bytes(stream.size, 0);
    const ReadResult read = ReadNodeData(disk_, StreamNode(stream), 0, bytes.size(), bytes.data());
    if (!read.ok())
        node.problem.Note(read.problem, "attribute list: " + read.what);
    return bytes;
}

void NtfsVolume::applyFileName(const std::vector<NtfsAttribute>& attributes, NodeRecord& node) const
{
    using namespace ntfs::file_name;
    // The long (Win32 or POSIX) name; the DOS 8.3 name only when there is no other.
    ByteSpan chosen;
    for (const NtfsAttribute& attribute : attributes) {
        if (attribute.type() != ntfs::attribute::kFileName)
            continue;
        const ByteSpan value = attribute.value();
        // Skips a value too short for its header or for the name length it states, which is
        // counted in 2-byte UTF-16 units.
        if (!value.contains(0, kName) || !value.contains(kName, 2 * size_t(value.u8(kNameLength))))
            continue;
        const bool dos = value.u8(kNameSpace) == kDos;
        // The first valid name is taken, and it is replaced only when it is a DOS name and a
        // non-DOS one follows. DOS then Win32 gives Win32, and Win32 then DOS keeps Win32.
        if (chosen.empty() || (!dos && chosen.u8(kNameSpace) == kDos))
            chosen = value;
    }
    if (chosen.empty())
        return;
    // Only the low 32 bits of the parent reference are kept, read as a signed number.
    node.parentReference = int64_t(int32_t(chosen.u32le(kParent)));
    const uint32_t flags = chosen.u32le(kAttributes);
    node.compressed = flags & ntfs::file_attribute::kCompressed;
    node.sparse = flags & ntfs::file_attribute::kSparse;
    node.name = Utf16leToUtf8(chosen.sub(kName, 2 * size_t(chosen.u8(kNameLength))));
    node.created = NtfsTimeToUnix(chosen.u64le(kCreated));
    node.modified = NtfsTimeToUnix(chosen.u64le(kModified));
    node.accessed = NtfsTimeToUnix(chosen.u64le(kAccessed));
}

void NtfsVolume::applyData(const std::vector<NtfsAttribute>& attributes, NodeRecord& node) const
{
    // The unnamed stream; named ones (alternate data streams) are other data.
    std::vector<NtfsAttribute> pieces;
    for (const NtfsAttribute& attribute : attributes) {
        if (attribute.type() != ntfs::attribute::kData || !attribute.unnamed())
            continue;
        // The first resident unnamed $DATA decides size and data and ends the call, whatever
        // non-resident pieces were collected before it.
        if (!attribute.nonResident()) {
            if (!attribute.valueFits())
                node.problem.Note(ReadProblem::Corrupt, "resident $DATA at " + ntfs::Hex(attribute.offsetInRecord())
                                                            + " runs past its attribute");
            const ByteSpan value = attribute.value();
            node.residentData.assign(value.data(), value.data() + value.size());
            node.size = value.size();
            return;
        }
        pieces.push_back(attribute);
    }
    if (pieces.empty())
        return;
    NtfsStream stream = AssembleNtfsStream(pieces, geometry_);
    // Size and sparse flag are set even when the extents are withheld below.
    node.size = stream.size;
    node.sparse = node.sparse || stream.sparse;
    if (!stream.problem.ok())
        node.problem.Note(stream.problem.problem, "$DATA: " + stream.problem.what);
    // Compressed and encrypted clusters are not the file's bytes: they are not handed out as if they were.
    if (stream.compressed || (node.compressed && !node.isFolder)) {
        node.problem.Note(ReadProblem::Unsupported, "compressed NTFS data");
        return;
    }
    if (stream.encrypted) {
        node.problem.Note(ReadProblem::Unsupported, "encrypted NTFS data");
        return;
    }
    node.extents = std::move(stream.extents);
}

void NtfsVolume::applyIndex(const std::vector<NtfsAttribute>& attributes, NodeRecord& node) const
{
    const ByteSpan fileNameIndex(ntfs::kFileNameIndex, sizeof ntfs::kFileNameIndex);
    const auto root = std::find_if(attributes.begin(), attributes.end(), [&](const NtfsAttribute& attribute) {
        // Only a resident $INDEX_ROOT named as the file name index makes the node a folder.
        return attribute.type() == ntfs::attribute::kIndexRoot && !attribute.nonResident() && attribute.isNamed(fileNameIndex);
    });
    if (root == attributes.end())
        return;
    node.isFolder = true;
    NtfsFolderListing listing(node.nodeNumber);
    const ByteSpan value = root->value();
    const size_t header = ntfs::index_root::kNodeHeader;
    // The node header must fit in the value, and its flags byte must be 0 or 1.
    if (!value.contains(header, ntfs::index_node::kSize) || value.u8(header + ntfs::index_node::kFlags) > 1) {
        node.problem.Note(ReadProblem::Corrupt, "the folder's index root is damaged");
        return;
    }
    const std::string fault = listing.addNode(value, header);
    if (!fault.empty())
        node.problem.Note(ReadProblem::Corrupt, "index root: " + fault);

    std::vector<NtfsAttribute> pieces;
    for (const NtfsAttribute& attribute : attributes)
        if (attribute.type() == ntfs::attribute::kIndexAllocation && attribute.nonResident() && attribute.isNamed(fileNameIndex))
            pieces.push_back(attribute);
    if (!pieces.empty()) {
        const NtfsStream allocation = AssembleNtfsStream(pieces, geometry_);
        // A folder's size becomes its index allocation's data size.
        node.size = allocation.size;
        if (!allocation.problem.ok())
            node.problem.Note(allocation.problem.problem, "index allocation: " + allocation.problem.what);
        // The index record size is taken from the index root's value and validated by
        // readIndexRecords.
        readIndexRecords(allocation, value.u32le(ntfs::index_root::kRecordSize), listing, node);
    }
    node.entries = std::move(listing.entries());
    // Each child's own record is read to refresh its times and size, one record read per entry.
    for (NodeEntry& entry : node.entries)
        applyOwnRecord(entry);
}

void NtfsVolume::readIndexRecords(const NtfsStream& allocation, uint32_t indexRecordBytes, NtfsFolderListing& listing,
                                  NodeRecord& node) const
{
    // Accepts powers of two from 512 to 65536 bytes.
    if (indexRecordBytes < 512 || indexRecordBytes > 65536 || !IsPowerOfTwo(indexRecordBytes)) {
        node.problem.Note(ReadProblem::Corrupt, "index record size " + std::to_string(indexRecordBytes) + " is not valid");
        return;
    }
    const NodeRecord stream = StreamNode(allocation);
    // Every record the runs hold is read, in use or not; the listing drops repeated children.
    const uint64_t total = std::min({allocation.size, stream.extentSectors() * ntfs::kSectorBytes, kMaxIndexBytes});
    const uint64_t records = total / indexRecordBytes;
    const uint64_t recordsPerChunk = std::max<uint64_t>(1, kIndexChunkBytes / indexRecordBytes);
    std::vector<uint8_t> chunk;
    for (uint64_t first = 0; first < records; first += recordsPerChunk) {
        const uint64_t count = std::min(recordsPerChunk, records - first);
        chunk.assign(count * indexRecordBytes, 0);
        const ReadResult read = ReadNodeData(disk_, stream, first * indexRecordBytes, chunk.size(), chunk.data());
        // A failed read is noted and the chunk is still walked.
        if (!read.ok())
            node.problem.Note(read.problem, "index allocation: " + read.what);
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t* record = chunk.data() + i * indexRecordBytes;
            const ByteSpan bytes(record, indexRecordBytes);
            // Blocks without the index record signature are skipped.
            if (bytes.u32le(ntfs::multi_sector::kMagic) != ntfs::index_record::kMagic)
                continue;
            const std::string where = "index record " + std::to_string(first + i);
            // A record failing its update sequence is noted and still added to the listing.
            if (!ApplyNtfsFixup(record, indexRecordBytes))
                node.problem.Note(ReadProblem::Corrupt, where + " fails its update sequence check");
            const std::string fault = listing.addNode(bytes, ntfs::index_record::kNodeHeader);
            if (!fault.empty())
                node.problem.Note(ReadProblem::Corrupt, where + ": " + fault);
        }
    }
}

} // namespace orvane
