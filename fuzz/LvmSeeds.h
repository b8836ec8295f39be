#pragma once
// An LVM2 physical volume laid out in memory for fuzz_lvm: its label, header,
// one metadata area and the text given, and the checksum mending fuzz_lvm
// applies to inputs that ask for it (so that the fuzzer gets past the
// checksums into the header's areas and the text).

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::fuzz {

// Label in sector 1, data from 128 KiB, the metadata area at 4 KiB (124 KiB),
// the text 512 bytes into it; sector 0's first byte 1 (mend checksums).
std::vector<uint8_t> LvmSeedDisk(const std::string& text);

// Recomputes the label's, the first metadata area header's and its first
// text's checksums, as far as they lie inside `disk`.
void MendLvmChecksums(std::vector<uint8_t>& disk);

} // namespace orvane::fuzz
