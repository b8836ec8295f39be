#pragma once
// Finds a local differencing disk's parent on the local disk: the locator's
// relative path from the child's folder, else a file of the child's folder
// whose name is the one a locator path ends in (case left aside).

#include <string>

#include "WrappedDisk.h"

namespace orvane {

class LocalParentFinder {
public:
    // `childKey` is the child's path.
    WrappedDisk::ParentFile operator()(const std::string& childKey, const VirtualDisk::ParentLink& link) const;
};

} // namespace orvane
