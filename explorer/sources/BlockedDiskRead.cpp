/*
 * Splits a disk read into block pieces handed to the caller's piece reader, after zeroing and
 * noting any part past the disk's end.
 */
#include "BlockedDiskRead.h"

#include <algorithm>

namespace orvane {

ReadResult ReadDiskInBlocks(const std::string& diskName, uint64_t diskSize, uint64_t blockSize, uint64_t offset,
                            uint64_t length, uint8_t* out, const BlockPieceReader& piece)
{
    ReadResult result = ReadResult::Ok(0);
    // Written as length > diskSize - offset so offset + length cannot overflow; the request is
    // then cut to the part inside the disk.
    if (offset >= diskSize || length > diskSize - offset) {
        const uint64_t inside = offset < diskSize ? diskSize - offset : 0;
        std::fill_n(out + inside, length - inside, uint8_t(0));
        result.Note(ReadProblem::Unreadable, "past the end of the " + diskName + " disk (" + std::to_string(diskSize) + " bytes)");
        length = inside;
    }
    for (uint64_t done = 0; done < length;) {
        const uint64_t at = offset + done;
        const uint64_t inBlock = at % blockSize;
        // A piece ends at its block's boundary or at the request's end, whichever comes first.
        const uint64_t size = std::min<uint64_t>(length - done, blockSize - inBlock);
        result.Merge(piece(at / blockSize, inBlock, size, out + done));
        done += size;
    }
    return result;
}

} // namespace orvane
