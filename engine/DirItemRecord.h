#pragma once
// The backup's 192-byte directory item, kept whole: bytes the reader does not
// interpret travel unchanged to whoever opens the item.

#include <array>
#include <cstdint>
#include <string>

#include "ByteSpan.h"
#include "ContainerFormat.h"
#include "PageRef.h"

namespace orvane {

struct DirItemRecord {
    std::array<uint8_t, format::directory::kItemSize> bytes{};

    static DirItemRecord fromBytes(ByteSpan b)   // b.size() >= 192
    {
        DirItemRecord r;
        b.copyTo(0, r.bytes.data(), r.bytes.size());
        return r;
    }

    ByteSpan span() const { return ByteSpan(bytes.data(), bytes.size()); }
    uint32_t type() const { return span().u32le(format::directory::kType); }
    uint32_t nameLength() const { return span().u32le(format::directory::kNameLength); }
    // The name as windows show it: the stored length, at most 127 bytes.
    std::string name() const
    {
        uint32_t length = nameLength();
        if (length > format::directory::kShownNameLimit)
            length = format::directory::kShownNameLimit;
        return std::string(reinterpret_cast<const char*>(bytes.data() + format::directory::kName), length);
    }
    PageRef childrenRef() const
    {
        return {span().u32le(format::directory::kChildrenPage), span().u32le(format::directory::kChildrenBank)};
    }
    PageRef tableRef() const
    {
        return {span().u32le(format::directory::kTablePage), span().u32le(format::directory::kTableBank)};
    }
    uint64_t size() const { return span().u64le(format::directory::kSize); }
    // A folder's items as its record counts them.
    uint32_t childCount() const { return span().u32le(format::directory::kChildCount); }
    bool isFolder() const { return type() == format::directory::kTypeFolder; }
    bool isStoredFile() const
    {
        const uint32_t t = type();
        return t == format::directory::kTypeStoredFile2 || t == format::directory::kTypeStoredFile
            || t == format::directory::kTypeStoredFile5;
    }
};

} // namespace orvane
