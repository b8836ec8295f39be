/*
 * Turns a byte-range read into per-block copies through the subclass's copyFromBlock. The part
 * past the stored file's size is zeroed and reported, and place gives the block wording used in
 * messages.
 */
#include "BlockSource.h"

#include <algorithm>
#include <string>

namespace orvane {

std::string BlockSource::place(uint64_t block) const
{
    // The offset is block times block size, worked in 64 bits: block 3 of 4096-byte blocks gives
    // offset 12288.
    return "block " + std::to_string(block) + " (offset " + std::to_string(block * uint64_t(blockSize())) + ")";
}

// Byte-exact: a read that crosses a block end continues in the next block.
ReadResult BlockSource::read(uint64_t offset, uint64_t length, uint8_t* out) const
{
    const uint64_t total = size();
    // The part of the request inside the file; an offset past the end gives zero, and total -
    // offset is only taken when it cannot wrap.
    const uint64_t inside = offset <= total ? std::min(length, total - offset) : 0;
    const uint32_t unit = blockSize();
    ReadResult result = ReadResult::Ok(0);
    uint64_t done = 0;
    while (done < inside) {
        const uint64_t at = offset + done;
        const uint64_t block = at / unit;
        const uint32_t inBlock = uint32_t(at % unit);
        // Each piece stops at its block's end: with 4096-byte blocks, 200 bytes at offset 4000
        // copy 96 bytes from block 0, then 104 from block 1 at offset 0.
        const uint32_t piece = uint32_t(std::min<uint64_t>(inside - done, unit - inBlock));
        result.Merge(copyFromBlock(block, inBlock, piece, out + done));
        done += piece;
    }
    // The tail past the file's end is zeroed, added to the result's bytes and noted once, from
    // where the gap starts.
    if (done < length) {
        std::fill(out + done, out + length, uint8_t(0));
        result.bytes += length - done;
        result.Note(ReadProblem::Unreadable, "offset " + std::to_string(offset + done)
                                                 + " lies past the end of the stored file (" + std::to_string(total)
                                                 + " bytes)");
    }
    return result;
}

} // namespace orvane
