#pragma once
// Stage 1 of the rebuild: from the bank headers the scan found to a bank table.
//
// A bank is trusted only when its whole content occurs twice in the file (the
// product writes every bank twice, once for each slot). PairBanks hashes every
// bank the scan found and pairs equal digests; each pair becomes one
// BankRecord of "slots.dat", numbered in the order of the later copies.
//
// The pairing gives exactly the pairs of the simple search "for every hashed
// record j in order, the first hashed record l at another offset with the same
// digest takes a copy of j marked paired" (so copies A, B, C pair as C then A),
// but finds each l through an index by digest instead of a pass over the list.

#include <cstdint>

#include "PageStore.h"
#include "ScanRecordList.h"
#include "TaskContext.h"

namespace orvane {

// Record states during the pairing (the state word of ScanRecord).
enum ScanRecordState : uint16_t { SCAN_LOADED = 0, SCAN_BANK_HASHED = 1, SCAN_BANK_PAIRED = 2 };

// Hashes the bank of every kind-1 record (state 1, value = length in pages,
// digest = MD5 of the bank) and pairs them (state 2 where a later copy was).
// Returns the number of pairs. A stop request ends the hashing; what was
// hashed is still paired.
uint64_t PairBanks(const PageStore& pages, ScanRecordList& list, TaskContext& task);

// Writes one BankRecord per paired record, in list order, to "slots.dat":
// primary offset and size from the record, both bank numbers its position.
// False when the file cannot be written (said on the context's line).
bool WriteBankRecordsFromPairs(const PageStore& pages, const ScanRecordList& list, TaskContext& task);

// Installs the records of "slots.dat" as the page store's bank table, keeping
// the offsets, sizes and bank numbers (every checksum and status 0). Returns
// the bank count (0 when the file is missing).
uint32_t LoadBankRecords(PageStore& pages);

} // namespace orvane
