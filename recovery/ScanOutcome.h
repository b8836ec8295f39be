#pragma once
// The whole-file scan's verdict: whether the file looks like a container the
// rebuild can start from ("File is inconsistent or is not a Veeam Backup File."
// when it does not). Not a failed read: a scan that reads to the end may still
// find nothing of a container.

namespace orvane {

enum class ScanOutcome {
    Container,     // the scan ran (or a finished one stands) and the file looks like a container
    NoContainer,   // no container is open, or no compressed block, or no bank header and fewer
                   // compressed blocks than metadata sectors
};

} // namespace orvane
