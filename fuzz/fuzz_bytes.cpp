// fuzz_bytes: raw bytes, no container around them.
//  - The sector classifier on each 4096-byte window (the last one zero-padded),
//    with the input's first eight bytes as the caller's reference.
//  - The input as one stored block: a compressed-block header and its LZ4
//    payload, decoded by the decompressor into a bounded buffer and read by the
//    engine as a block at offset 0 of a file holding the input, as LZ4 and as
//    plain bytes, into an output the size the header claims (at most a block).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BlockReader.h"
#include "ByteSpan.h"
#include "ContainerFile.h"
#include "ContainerModel.h"
#include "Decompressor.h"
#include "FuzzSupport.h"
#include "PageStore.h"
#include "SectorClassifier.h"

namespace {

using namespace orvane;

uint32_t u32At(const uint8_t* data, size_t size, size_t at)
{
    return at + 4 <= size ? ByteSpan(data, size).u32le(at) : 0;
}

void classifyWindows(const uint8_t* data, size_t size)
{
    const SectorClassifier classifier;
    const uint32_t low = u32At(data, size, 0), high = u32At(data, size, 4);
    std::array<uint8_t, format::kPageSize> window{};
    for (size_t at = 0; at < size; at += window.size()) {
        const size_t length = std::min(window.size(), size - at);
        std::memcpy(window.data(), data + at, length);
        std::fill(window.begin() + length, window.end(), 0);
        classifier.Classify(window.data(), window.size(), low, high);
    }
}

void decodeDirectly(const uint8_t* data, size_t size)
{
    static std::vector<uint8_t> out(256 * 1024);
    if (size <= format::compressed_block::kHeaderSize)
        return;
    const uint32_t claimed = u32At(data, size, format::compressed_block::kSourceSize);
    const size_t length = std::min<size_t>(claimed, out.size());
    const Decompressor decompressor;
    decompressor.Decompress(data + format::compressed_block::kHeaderSize, size - format::compressed_block::kHeaderSize,
                            out.data(), length);
}

void readAsBlock(const uint8_t* data, size_t size)
{
    const fuzz::Scratch& scratch = fuzz::Scratch::Get();
    scratch.ServeContainer(data, size);
    ContainerFile file;
    if (!file.Open(scratch.ContainerPath()).ok())
        return;
    PageStore pages;
    pages.Trace().SetSink([](const std::string&) {});
    pages.Trace().SetDeveloperLines(false);
    pages.Attach(&file);
    const ContainerModel model(pages);
    BlockReader blocks(pages, model);
    const uint32_t claimed = u32At(data, size, format::compressed_block::kSourceSize);
    std::vector<uint8_t> out;
    BlockReadDetail detail;
    blocks.ReadBlockAs(0, uint32_t(size), claimed, uint32_t(size), out, &detail, COMPRESSION_LZ4);
    blocks.ReadBlockAs(0, uint32_t(size), claimed, uint32_t(size), out, &detail, COMPRESSION_NONE);
    pages.Close();
    file.Close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    classifyWindows(data, size);
    decodeDirectly(data, size);
    readAsBlock(data, size);
    return 0;
}
