/*
 * Decides whether a block read gave the block's data, from the read's detail, the unpacked bytes
 * and the record's MD5. Of dispatches on how the block was stored: plain bytes face only the MD5
 * (none when the check is Off), LZ4 blocks the header, decode length and CRC-32C, and zlib or
 * Zstandard blocks their MD5 whatever the check. Failures of plain or LZ4 data are Corrupt; those
 * of other kinds are Unsupported.
 */
#include "BlockVerdict.h"

#include "Crc32c.h"
#include "Md5.h"

namespace orvane {

namespace {

bool md5Holds(const uint8_t* data, size_t length, const BlockRecord::Hash& hash)
{
    return Md5::Compute(data, length) == hash;
}

std::string decodesShort(const char* coding, int decoded, size_t length)
{
    return std::string(coding) + " data decodes to " + std::to_string(decoded) + " of " + std::to_string(length)
        + " bytes";
}

BlockVerdict corrupt(std::string reason)
{
    return {ReadProblem::Corrupt, std::move(reason)};
}

BlockVerdict judgeLz4(const BlockReadDetail& detail, const uint8_t* data, size_t length, const BlockRecord::Hash& hash,
                      BlockCheck check)
{
    // Structural faults come first, so they are reported even when the check is Off.
    if (!detail.hadMagic)
        return corrupt("no compressed-block header");
    if (detail.decodedBytes < 0)
        return corrupt("LZ4 data does not decode");
    if (size_t(detail.decodedBytes) < length)
        return corrupt(decodesShort("LZ4", detail.decodedBytes, length));
    if (check == BlockCheck::Off)
        return {};
    // The header's CRC covers the whole unpacked block; an output the caller
    // cut shorter than that is held against the MD5 instead.
    const bool cut = size_t(detail.decodedBytes) == detail.outputLength && detail.headerSourceSize > detail.outputLength;
    // Example: an output cut at 4096 bytes of a 65536-byte source decodes exactly 4096, so cut
    // holds; the CRC is skipped and the MD5 over length decides, even under a lighter check.
    if (!cut && Crc32c::Compute(data, size_t(detail.decodedBytes)) != detail.headerCrc)
        return corrupt("CRC-32C mismatch");
    if ((cut || check == BlockCheck::Full) && !md5Holds(data, length, hash))
        return corrupt("MD5 mismatch");
    return {};
}

BlockVerdict judgeStream(const BlockReadDetail& detail, const uint8_t* data, size_t length, uint16_t compression,
                         const BlockRecord::Hash& hash)
{
    const std::string coding = Decompressor::StreamName(detail.stream);
    const std::string unsupported = BlockVerdict::UnsupportedText(compression);
    // A zlib or Zstandard block is never called Corrupt: each failure names its kind unsupported,
    // with the decoding fault in brackets.
    if (detail.decodedBytes < 0)
        return {ReadProblem::Unsupported, unsupported + " (its " + coding + " data does not decode)"};
    if (size_t(detail.decodedBytes) < length)
        return {ReadProblem::Unsupported, unsupported + " (its " + decodesShort(coding.c_str(), detail.decodedBytes, length) + ")"};
    if (!md5Holds(data, length, hash))
        return {ReadProblem::Unsupported, unsupported + " (its " + coding + " data decodes, but not to the block's MD5)"};
    return {};
}

} // namespace

std::string BlockVerdict::UnsupportedText(uint16_t compression)
{
    return "compression kind " + std::to_string(compression) + " is not supported";
}

BlockVerdict BlockVerdict::Of(const BlockReadDetail& detail, const uint8_t* data, size_t length, uint16_t compression,
                              const BlockRecord::Hash& hash, BlockCheck check)
{
    if (detail.plain)
        return check != BlockCheck::Off && !md5Holds(data, length, hash) ? corrupt("MD5 mismatch") : BlockVerdict{};
    if (compression == COMPRESSION_LZ4)
        return judgeLz4(detail, data, length, hash, check);
    // A block whose stream was not recognised, or that was not decoded, is Unsupported with no
    // further reason.
    if (detail.unsupported || detail.stream == Decompressor::Stream::None)
        return {ReadProblem::Unsupported, UnsupportedText(compression)};
    return judgeStream(detail, data, length, compression, hash);
}

} // namespace orvane
