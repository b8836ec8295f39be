/*
 * Fills a range a differencing child leaves to its parent: the parent's bytes when one is set,
 * with any failure text prefixed by `where`, else zeros flagged absent.
 */
#include "VirtualDisk.h"

#include <algorithm>

namespace orvane {

ReadResult VirtualDisk::readParent(uint64_t offset, uint64_t length, uint8_t* out, const std::string& where) const
{
    if (parent_) {
        ReadResult read = parent_->read(offset, length, out);
        if (!read.ok())
            read.what = where + ", read from the parent disk: " + read.what;
        return read;
    }
    std::fill_n(out, length, uint8_t(0));
    ReadResult result = ReadResult::Ok(length);
    result.Note(ReadProblem::Absent, where + " is held by the parent disk, which is not read");
    return result;
}

} // namespace orvane
