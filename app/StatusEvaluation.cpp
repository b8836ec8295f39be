/*
 * Judges the metadata banks: EvaluateBanks counts banks whose primary or secondary checksum
 * matches, and metadataStatusText turns that into the summary's text.
 */
#include "StatusEvaluation.h"

namespace orvane::app {

QString MetadataVerdict::metadataStatusText() const
{
    if (allGood())
        return QStringLiteral("100 %");
    // E.g. 7 good of 8 gives 87.5, printed with at most six significant digits.
    return QString::number(percent(), 'g', 6) + QStringLiteral("% Poor");
}

MetadataVerdict EvaluateBanks(const std::vector<orvane::BankRecord>& records, uint32_t bankCount)
{
    MetadataVerdict verdict;
    verdict.banks = bankCount;
    for (size_t i = 0; i < records.size() && i < bankCount; ++i)
        if (records[i].primaryStatus == orvane::ChecksumMatch::Matches
            || records[i].secondaryStatus == orvane::ChecksumMatch::Matches)
            ++verdict.goodBanks;
    return verdict;
}

} // namespace orvane::app
