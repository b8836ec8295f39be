#pragma once
// The update sequence of FILE and INDX records: NTFS stores a sequence number
// in the last two bytes of every 512-byte stride of a record, keeping the
// bytes it displaced in an array in the header, so that a record written only
// in part is seen. Undoing it checks every stride before it changes one.

#include <cstddef>
#include <cstdint>

namespace orvane {

// Restores the strides' last two bytes of the record in [record, record + size)
// and returns true; returns false and leaves the bytes as they were when the
// header's array does not describe exactly size / 512 strides or a stride does
// not end with the sequence number.
bool ApplyNtfsFixup(uint8_t* record, size_t size);

} // namespace orvane
