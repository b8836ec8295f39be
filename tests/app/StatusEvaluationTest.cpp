/*
 * Checks how EvaluateBanks grades bank records against an expected bank count: the text is the
 * share of good banks out of that count, followed by "Poor" when it falls short, and allGood holds
 * only at 100 %.
 */
#include <gtest/gtest.h>

#include "StatusEvaluation.h"

using orvane::BankRecord;
using orvane::ChecksumMatch;
using orvane::app::EvaluateBanks;

namespace {

constexpr ChecksumMatch ok = ChecksumMatch::Matches, bad = ChecksumMatch::Mismatch;

BankRecord bank(ChecksumMatch primary, ChecksumMatch secondary)
{
    BankRecord r;
    r.primaryStatus = primary;
    r.secondaryStatus = secondary;
    return r;
}

} // namespace

TEST(StatusEvaluation, CountsBanksWithOneMatchingCopyAsGood)
{
    struct Case {
        std::vector<BankRecord> records;
        uint32_t count;
        const char* text;
        bool allGood;
    };
    const std::vector<BankRecord> sevenGood(7, bank(ok, ok));
    std::vector<BankRecord> oneBadOfEight = sevenGood;
    oneBadOfEight.push_back(bank(bad, bad));
    std::vector<BankRecord> halfCopies(8, bank(bad, ok));
    // Worked numbers: seven good banks against a count of eight give 7 / 8 = 87.5 %, whether the
    // eighth record is present and bad or missing altogether; eight banks whose secondary copy
    // alone matches still give "100 %".
    const Case cases[] = {
        {oneBadOfEight, 8, "87.5% Poor", false},
        {halfCopies, 8, "100 %", true},
        {{bank(ok, ok), bank(bad, bad), bank(bad, bad)}, 3, "33.3333% Poor", false},
        {{bank(bad, bad)}, 1, "0% Poor", false},
        {sevenGood, 8, "87.5% Poor", false},   // slots.dat short by one: the missing bank is bad
    };
    for (const Case& c : cases) {
        const auto verdict = EvaluateBanks(c.records, c.count);
        EXPECT_EQ(verdict.metadataStatusText().toStdString(), c.text);
        EXPECT_EQ(verdict.allGood(), c.allGood);
    }
}
