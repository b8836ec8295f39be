/*
 * Fills a node's timeline fields from its attributes in one pass. The first $STANDARD_INFORMATION
 * gives times, mode and owner, and each resident $FILE_NAME overwrites the name fields. Each $DATA
 * or $INDEX_ROOT that starts a stream is listed. All four kinds of time go through
 * NtfsTimelineSeconds.
 */
#include "NtfsTimeline.h"

#include <sys/stat.h>

#include "NtfsFormat.h"
#include "Utf16Text.h"

namespace orvane {

namespace {

constexpr uint64_t kStampsPerSecond = 10000000;
constexpr uint64_t kStampsBefore1970 = 116444736000000000ULL;   // 1601-01-01 to 1970-01-01

// Reads four 8-byte stamps at the given offsets; the caller must first check that the value holds
// them.
NodeTimes TimesAt(ByteSpan value, size_t created, size_t modified, size_t changed, size_t accessed)
{
    NodeTimes times;
    times.created = NtfsTimelineSeconds(value.u64le(created));
    times.modified = NtfsTimelineSeconds(value.u64le(modified));
    times.changed = NtfsTimelineSeconds(value.u64le(changed));
    times.accessed = NtfsTimelineSeconds(value.u64le(accessed));
    return times;
}

void ApplyStandardInformation(ByteSpan record, const NtfsAttribute& attribute, NodeRecord& node)
{
    using namespace ntfs::standard_information;
    const ByteSpan value = attribute.value();
    // A value too short to hold the attribute flags leaves the timeline as FillNtfsTimeline set
    // it.
    if (!value.contains(0, kFileAttributes + 4))
        return;
    NodeTimeline& timeline = node.timeline;
    timeline.times = TimesAt(value, kCreated, kModified, kChanged, kAccessed);
    const uint32_t flags = value.u32le(kFileAttributes);
    // For example, with read-only and hidden both set, 0777 less 0444 less 0222 leaves 0111.
    uint32_t permissions = 0777;
    if (flags & ntfs::file_attribute::kReadOnly)
        permissions &= ~0444u;
    if (flags & ntfs::file_attribute::kHidden)
        permissions &= ~0222u;
    timeline.mode = (node.isFolder ? S_IFDIR : S_IFREG) | permissions;
    // The owner's place, counted from the value's start inside the record.
    const size_t owner = attribute.offsetInRecord() + attribute.valueOffset() + kOwnerId;
    // An owner offset past the record's end reads as 0.
    timeline.uid = record.contains(owner, 4) ? record.u32le(owner) : 0;
}

void ApplyFileName(const NtfsAttribute& attribute, NodeTimeline& timeline)
{
    using namespace ntfs::file_name;
    const ByteSpan value = attribute.value();
    // The times end at kAccessed + 8, so a shorter value sets nothing, not even hasFileName.
    if (!value.contains(0, kAccessed + 8))
        return;
    timeline.hasFileName = true;
    timeline.fileNameId = attribute.instance();
    timeline.fileNameSize = value.size();
    timeline.fileNameTimes = TimesAt(value, kCreated, kModified, kChanged, kAccessed);
}

// A $DATA or $INDEX_ROOT attribute, once: a stream split over extension
// records is named by its first piece.
void AddStream(const NtfsAttribute& attribute, NodeTimeline& timeline)
{
    if (attribute.nonResident() && attribute.firstVcn() != 0)
        return;
    NodeStreamFacts stream;
    stream.type = attribute.type();
    stream.id = attribute.instance();
    stream.name = Utf16leToUtf8(attribute.name());
    // A non-resident stream's size is its data size, while a resident one's is its value's length.
    stream.size = attribute.nonResident() ? attribute.dataSize() : attribute.value().size();
    timeline.streams.push_back(std::move(stream));
}

} // namespace

int64_t NtfsTimelineSeconds(uint64_t stamp)
{
    // Subtracts the 1601-1970 span, divides by 10^7 and keeps the low 32 bits. For example,
    // kStampsBefore1970 + 25,000,000 gives 2, since partial seconds are cut off.
    return int64_t(uint32_t((stamp - kStampsBefore1970) / kStampsPerSecond));
}

void FillNtfsTimeline(ByteSpan record, const std::vector<NtfsAttribute>& attributes, NodeRecord& node)
{
    NodeTimeline& timeline = node.timeline;
    // The mode starts at full permissions, so a record without a usable $STANDARD_INFORMATION
    // still has one.
    timeline.known = true;
    timeline.mode = (node.isFolder ? S_IFDIR : S_IFREG) | 0777;
    bool standardSeen = false;
    for (const NtfsAttribute& attribute : attributes) {
        switch (attribute.type()) {
        case ntfs::attribute::kStandardInformation:
            if (!standardSeen && !attribute.nonResident())
                ApplyStandardInformation(record, attribute, node);
            // This is set even when the first $STANDARD_INFORMATION is non-resident or too short,
            // so no later one is ever used.
            standardSeen = true;
            break;
        case ntfs::attribute::kFileName:
            if (!attribute.nonResident())
                ApplyFileName(attribute, timeline);
            break;
        case ntfs::attribute::kData:
        case ntfs::attribute::kIndexRoot:
            AddStream(attribute, timeline);
            break;
        default:
            break;
        }
    }
}

} // namespace orvane
