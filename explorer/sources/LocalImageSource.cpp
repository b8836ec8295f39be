/*
 * Opens a raw image file and serves positioned reads from it, zero-filling and noting whatever
 * part of a request could not be delivered.
 */
#include "LocalImageSource.h"

#include <algorithm>
#include <cstring>

namespace orvane {

ReadResult LocalImageSource::open(const std::string& path)
{
    path_ = path;
    // Cleared before opening, so a failed open leaves a source of size zero.
    size_ = 0;
    if (file_.Open(path, FileHandle::ReadOnly, FileHandle::OpenExisting) != 0)
        return ReadResult::Failed(ReadProblem::Unreadable, path + ": " + std::strerror(file_.LastError()));
    size_ = file_.GetSize();
    return ReadResult::Ok(0);
}

ReadResult LocalImageSource::read(uint64_t offset, uint64_t length, uint8_t* out) const
{
    // What lies inside the image is read; the rest of the request is zeros.
    const uint64_t inside = offset < size_ ? std::min(length, size_ - offset) : 0;
    // A failed ReadAt (negative) counts as nothing read; a short one leaves delivered below
    // inside.
    const int64_t got = inside == 0 ? 0 : file_.ReadAt(offset, out, size_t(inside));
    const uint64_t delivered = got > 0 ? uint64_t(got) : 0;
    std::fill(out + delivered, out + length, uint8_t(0));
    // The result reports the whole length even when part of it was filled with zeros; the note
    // below says which part.
    ReadResult result = ReadResult::Ok(length);
    if (delivered < length) {
        const uint64_t at = offset + delivered;
        // The note tells a gap past the image's end apart from a read that failed inside it.
        const std::string where = at >= size_ ? "offset " + std::to_string(at) + " lies past the end of " + path_ + " ("
                                                    + std::to_string(size_) + " bytes)"
                                              : path_ + ": offset " + std::to_string(at) + " could not be read";
        result.Note(ReadProblem::Unreadable, where);
    }
    return result;
}

} // namespace orvane
