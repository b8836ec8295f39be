#pragma once
// Small text forms shared by the listings.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "AllocationOutcome.h"
#include "ChecksumMatch.h"
#include "PageRef.h"
#include "ReadResult.h"
#include "SlotPair.h"
#include "DirItemRecord.h"
#include "NodeEntry.h"

namespace orvane::cli {

std::string HexBytes(const uint8_t* bytes, size_t length);       // upper-case, no separators
std::string Hex32(uint32_t value);                               // 0x0000ABCD
std::string OctalMode(uint32_t mode);                            // an inode mode: "100644"
std::string ChecksumStatus(orvane::ChecksumMatch status);        // "OK" or "Bad"
std::string PageRefText(orvane::PageRef ref);                    // "page:bank"
// A stored file's size; a folder's record holds no size: "5 items" stands for it.
std::string ItemSizeText(const orvane::DirItemRecord& record);
// "Slots: first at 0x1000 version 7 (current), second at 0xD000 version 7"
std::string SlotsLine(const orvane::SlotPair& slots);
nlohmann::json SlotsJson(const orvane::SlotPair& slots);
// JSON as the listings print it: names are the backup's bytes, not always
// UTF-8, so bytes that are not become U+FFFD (the raw bytes travel as hex).
std::string JsonText(const nlohmann::json& value);
// A node's listing fields at `path`, as `disk ls` and `disk find` give them.
nlohmann::json NodeEntryJson(const std::string& path, const orvane::NodeEntry& entry);
// Seconds since 1970 as "2024-05-01T12:00:00Z".
std::string IsoTimeUtc(int64_t seconds);

} // namespace orvane::cli
