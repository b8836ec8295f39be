#pragma once
// The verdict on the metadata from the bank records: how many banks have at
// least one copy whose checksum matches, and the texts the summary shows.

#include <QString>
#include <vector>

#include "BankRecord.h"

namespace orvane::app {

struct MetadataVerdict {
    uint32_t banks = 0;        // bank count the slot lists
    uint32_t goodBanks = 0;    // banks with a matching primary or secondary copy
    bool allGood() const { return banks > 0 && goodBanks == banks; }
    double percent() const { return banks == 0 ? 0.0 : double(goodBanks) / double(banks) * 100.0; }
    // "100 %" or e.g. "87.5% Poor".
    QString metadataStatusText() const;
};

// Records missing from `records` (a short "slots.dat") count as bad banks.
MetadataVerdict EvaluateBanks(const std::vector<orvane::BankRecord>& records, uint32_t bankCount);

} // namespace orvane::app
