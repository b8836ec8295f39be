#pragma once
// The bank checksums of an opening, kept in the work folder for the next one:
// the ranges' CRCs and the identity (size, modification time, inode) of the
// file they were read from. A later opening takes them only while the
// container still has that identity; any other file, or a kept file that does
// not read back whole, gives nothing and the banks are read again.

#include <string>

#include "RangeChecksums.h"
#include "WorkFolder.h"

namespace orvane {

class KeptChecksums {
public:
    static constexpr const char* kFileName = "banks.crc";

    static RangeChecksums::Known Load(const std::string& path, const ContainerIdentity& identity);
    static bool Save(const std::string& path, const ContainerIdentity& identity, const RangeChecksums::Known& known);
};

} // namespace orvane
