#include "PackedContainer.h"

#include <algorithm>
#include <cstring>

namespace orvane::fuzz {

const std::vector<uint8_t>& PackedContainer::Unpack(const uint8_t* data, size_t size)
{
    // Kept between inputs: a fresh MiB-sized allocation per input costs more than the run.
    static std::vector<uint8_t> container;
    container.clear();
    if (size < kMapBytes)
        return container;
    const uint8_t* page = data + kMapBytes;
    size_t left = size - kMapBytes;
    for (size_t index = 0; index < kMaxPages && left > 0; ++index) {
        if (!(data[index / 8] >> (index % 8) & 1))
            continue;
        const size_t carried = std::min(left, kPage);
        container.resize(index * kPage + carried);   // the zero pages between come with it
        std::memcpy(container.data() + index * kPage, page, carried);
        page += carried;
        left -= carried;
    }
    return container;
}

std::vector<uint8_t> PackedContainer::Pack(const std::vector<uint8_t>& container)
{
    std::vector<uint8_t> packed(kMapBytes, 0);
    const size_t pages = std::min(kMaxPages, (container.size() + kPage - 1) / kPage);
    for (size_t index = 0; index < pages; ++index) {
        const auto begin = container.begin() + long(index * kPage);
        const auto end = container.begin() + long(std::min(container.size(), (index + 1) * kPage));
        // The last page is always carried: it gives the container its length.
        if (std::all_of(begin, end, [](uint8_t byte) { return byte == 0; }) && index + 1 < pages)
            continue;
        packed[index / 8] |= uint8_t(1u << (index % 8));
        packed.insert(packed.end(), begin, end);
    }
    return packed;
}

} // namespace orvane::fuzz
