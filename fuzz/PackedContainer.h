#pragma once
// The form in which fuzz_open, fuzz_compile and fuzz_scan take a container:
// its all-zero 4096-byte pages left out. A container is mostly zeros (the
// header and slot area alone is a MiB with three pages in use), and a
// libFuzzer input of MiBs costs more to hash, copy and mutate than the run
// it feeds; packed, an input is its non-zero pages and a map.
//
//   bytes 0..127   map: bit i (LSB first) set when page i is carried
//   then           the carried pages in order, 4096 bytes each
//
// The container ends with its last page carried, or where the input ends
// inside it; the pages not carried are zeros.
// `orvane-fuzz-seeds --pack CONTAINER PACKED` writes a container so.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::fuzz {

class PackedContainer {
public:
    static constexpr size_t kPage = 4096;
    static constexpr size_t kMaxPages = 1024;   // containers up to 4 MiB
    static constexpr size_t kMapBytes = kMaxPages / 8;

    // The container `data` stands for; the same buffer serves every input.
    static const std::vector<uint8_t>& Unpack(const uint8_t* data, size_t size);
    // `container` packed (its pages past kMaxPages left out).
    static std::vector<uint8_t> Pack(const std::vector<uint8_t>& container);
};

} // namespace orvane::fuzz
