#pragma once
// What reading the container's own description comes to: the header and the
// current slot. Neither is a failed read: a rejected header still leaves its
// fields to show, and a bad snapshot leaves a file the scan can rebuild.

namespace orvane {

enum class ParseOutcome {
    Parsed,           // the header (or the slot and the banks it lists) reads as this program knows them
    HeaderRejected,   // the header's block size is implausible: the blocks will say it
    BadSnapshot,      // the current slot is not valid, names no container size or lists no bank
};

} // namespace orvane
