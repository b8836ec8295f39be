#pragma once
// Whether a slot's or a bank's checksum holds. The values are the ones the
// bank table's file ("slots.dat") and the console's bank lines have always
// carried: 0 for a match, -11 for a mismatch.

#include <cstdint>

namespace orvane {

enum class ChecksumMatch : int32_t {
    Matches = 0,
    Mismatch = -11,
};

} // namespace orvane
