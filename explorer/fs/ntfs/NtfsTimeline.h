#pragma once
// Fills a node's timeline from its MFT record: owner, mode and the four
// $STANDARD_INFORMATION times; the $FILE_NAME attribute's id, length and
// times; and each $DATA and $INDEX_ROOT attribute a timeline names.
//
// The values are those The Sleuth Kit writes into a body file, so that a
// timeline made here lines up with one made by fls:
// - times: the 100-ns count less the 1601-1970 span, in whole seconds cut to
//   unsigned 32 bits (a stamp of 0 wraps to 2076-11-30);
// - mode: rwxrwxrwx, less r for read-only and less w for hidden;
// - owner: the u32 at 0x30 of $STANDARD_INFORMATION, read from the record
//   even when the value is the 48-byte NTFS 1.2 one that ends before it
//   (it then holds the next attribute's type, 48 for $FILE_NAME);
// - the $FILE_NAME of a record with several (a long and a DOS name) is the last one.

#include <cstdint>
#include <vector>

#include "ByteSpan.h"
#include "NodeRecord.h"
#include "NtfsAttribute.h"

namespace orvane {

// `record` is the base MFT record the attributes' first part comes from.
void FillNtfsTimeline(ByteSpan record, const std::vector<NtfsAttribute>& attributes, NodeRecord& node);

// An NTFS stamp in seconds since 1970 as a timeline writes it.
int64_t NtfsTimelineSeconds(uint64_t stamp);

} // namespace orvane
