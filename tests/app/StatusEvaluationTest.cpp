#include <gtest/gtest.h>

#include "StatusEvaluation.h"

using orvane::BankRecord;
using orvane::app::EvaluateBanks;

namespace {

BankRecord bank(int primary, int secondary)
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
    const std::vector<BankRecord> sevenGood(7, bank(0, 0));
    std::vector<BankRecord> oneBadOfEight = sevenGood;
    oneBadOfEight.push_back(bank(-11, -11));
    std::vector<BankRecord> halfCopies(8, bank(-11, 0));
    const Case cases[] = {
        {oneBadOfEight, 8, "87.5% Poor", false},
        {halfCopies, 8, "100 %", true},
        {{bank(0, 0), bank(-11, -11), bank(-11, -11)}, 3, "33.3333% Poor", false},
        {{bank(-11, -11)}, 1, "0% Poor", false},
        {sevenGood, 8, "87.5% Poor", false},   // slots.dat short by one: the missing bank is bad
    };
    for (const Case& c : cases) {
        const auto verdict = EvaluateBanks(c.records, c.count);
        EXPECT_EQ(verdict.metadataStatusText().toStdString(), c.text);
        EXPECT_EQ(verdict.allGood(), c.allGood);
    }
}
