/*
 * Opens a backup through CliSession and prints its bank table, which holds a primary and a
 * secondary copy per bank. With --json it prints a JSON array. Otherwise it prints the slots line
 * and then an aligned table. The anonymous-namespace helpers describe one side for each output: a
 * side with zero offset and zero size counts as missing.
 */
#include <iostream>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "Formatting.h"
#include "TextTable.h"

namespace orvane::cli {

namespace {

// A side without offset and size: the slot lists no copy there (a missing or unused slot).
bool missing(uint64_t offset, uint32_t size) { return offset == 0 && size == 0; }

// "missing" is computed on its own, apart from "status" and "ok". A side at offset 0, size 0 is
// therefore marked missing while still carrying the raw enum value of its status.
nlohmann::json sideJson(uint64_t offset, uint32_t size, uint32_t checksum, ChecksumMatch status)
{
    return {{"offset", offset},
            {"size", size},
            {"checksum", checksum},
            {"status", int32_t(status)},
            {"ok", status == ChecksumMatch::Matches},
            {"missing", missing(offset, size)}};
}

std::string sideStatus(uint64_t offset, uint32_t size, ChecksumMatch status)
{
    // Missing takes precedence over the check status. Offset 0 and size 0 prints "missing"
    // whatever the status holds. Offset 0 with size 16 is not missing and prints
    // ChecksumStatus(status).
    return missing(offset, size) ? "missing" : ChecksumStatus(status);
}

} // namespace

int RunSlots(const GlobalOptions& options, const std::string& backup)
{
    CliSession session(options);
    // A failed open returns before anything is written to standard output.
    if (!session.Open(backup))
        return kExitFailure;
    const auto& banks = session.Storage().GetBankTable();
    if (options.json) {
        nlohmann::json rows = nlohmann::json::array();
        // Each row is keyed by the primary side's bank number only.
        for (const BankRecord& bank : banks)
            rows.push_back({{"bank", bank.primaryBankNumber},
                            {"primary", sideJson(bank.primaryOffset, bank.primarySize, bank.primaryChecksum, bank.primaryStatus)},
                            {"secondary", sideJson(bank.secondaryOffset, bank.secondarySize, bank.secondaryChecksum,
                                                   bank.secondaryStatus)}});
        // JSON mode ends here, so the slots line and the table are text output only.
        std::cout << JsonText(rows) << std::endl;
        return kExitOk;
    }
    std::cout << SlotsLine(session.Storage().GetSlots()) << "\n";
    // Columns default to right alignment, so only the two status columns are left-aligned. The
    // nine titles must stay in the same order as the cells passed to AddRow below.
    TextTable table({{"Bank"}, {"Offset"}, {"Size"}, {"CRC"}, {"Status", TextTable::Left},
                     {"Backup Offset"}, {"Backup Size"}, {"Backup CRC"}, {"Backup Status", TextTable::Left}});
    for (const BankRecord& bank : banks)
        table.AddRow({std::to_string(bank.primaryBankNumber), std::to_string(bank.primaryOffset),
                      std::to_string(bank.primarySize), Hex32(bank.primaryChecksum), sideStatus(bank.primaryOffset, bank.primarySize, bank.primaryStatus),
                      std::to_string(bank.secondaryOffset), std::to_string(bank.secondarySize),
                      Hex32(bank.secondaryChecksum),
                      sideStatus(bank.secondaryOffset, bank.secondarySize, bank.secondaryStatus)});
    table.Print(std::cout);
    return kExitOk;
}

} // namespace orvane::cli
