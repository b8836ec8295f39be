#pragma once
// Result codes of the engine's operations, as callers have always known them.

namespace orvane {

enum EngineResult : int {
    RESULT_OK = 0,
    // The two share -1 as callers have always known it; why a read failed
    // travels in a ReadResult or an error text beside the code.
    RESULT_CANNOT_OPEN = -1,
    RESULT_OUT_OF_RANGE = -1,
    RESULT_HEADER_REJECTED = -2,
    RESULT_BAD_SNAPSHOT = -3,
    RESULT_CHECKSUM_MISMATCH = -11,
    RESULT_INCONSISTENT_FILE = -12,
    RESULT_NO_TABLES = -13,
    RESULT_RECORDS_AVAILABLE = 3,
};

} // namespace orvane
