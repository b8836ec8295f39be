#include "SummaryController.h"

#include <QLabel>

#include "OpeningSequence.h"
#include "StatusEvaluation.h"
#include "SummaryPanel.h"

SummaryController::SummaryController(const WindowContext& context, QObject* parent)
    : QObject(parent), context_(context), panel_(new SummaryPanel())
{
}

void SummaryController::clear()
{
    panel_->clear();
    warnings_.clear();
}

void SummaryController::showOpeningFailure(int failure, const QString& why, const QString& next)
{
    const auto kind = orvane::OpeningFailure(failure);
    const QString type = kind == orvane::OpeningFailure::SlotsDamaged ? QStringLiteral("Damaged Veeam Backup File")
        : kind == orvane::OpeningFailure::Empty                       ? QStringLiteral("Empty File")
        : kind == orvane::OpeningFailure::CannotOpen                  ? QStringLiteral("Cannot Be Opened")
                                                                      : QStringLiteral("Not a Veeam Backup File");
    panel_->setText(QStringLiteral("File Size:"), QString::number(context_.storage.GetContainerSize()));
    panel_->setBadge(QStringLiteral("File Type:"), SummaryPanel::kRed1, type);
    panel_->setBadge(QStringLiteral("File Status:"), SummaryPanel::kRed2, QStringLiteral("Cannot Be Read"));
    panel_->setBadge(QStringLiteral("Metadata Status:"), SummaryPanel::kRed3, QStringLiteral("Not Available"));
    panel_->setBadge(QStringLiteral("Blockstore Status:"), SummaryPanel::kRed3, QStringLiteral("Not Available"));
    addWarning(why);
    panel_->setText(QStringLiteral("Next Step:"), next);
}

void SummaryController::addWarning(const QString& text)
{
    warnings_ << text;
    QLabel* label = panel_->value(QStringLiteral("Warnings:"));
    label->setStyleSheet(QStringLiteral("QLabel { color: #c00000; }"));
    label->setText(warnings_.join(QLatin1Char('\n')));
}

void SummaryController::showCurrentFile(const QString& path)
{
    panel_->setText(QStringLiteral("Current File:"), path);
}

void SummaryController::showContainerHeader()
{
    const orvane::BackupStorage& storage = context_.storage;
    panel_->setText(QStringLiteral("Volume Slots:"), QString::number(storage.GetBankCount()));
    panel_->setText(QStringLiteral("File Size:"), QString::number(storage.GetContainerSize()));
    panel_->setText(QStringLiteral("Volume Format:"), QString::number(storage.GetFormatVersion()));
    panel_->setText(QStringLiteral("Snapshot Format:"), QString::number(storage.GetSnapshotFormat()));
    panel_->setText(QStringLiteral("Block Size:"), QString::number(storage.GetHeaderBlockSize()));
    panel_->setText(QStringLiteral("Cluster Align:"), QString::number(storage.GetClusterAlign()));
}

void SummaryController::showNoMetadataSlots()
{
    panel_->setText(QStringLiteral("Metadata Status:"), QStringLiteral("No Metadata Slots Detected."));
    panel_->setText(QStringLiteral("Blockstore Status:"), QStringLiteral("Blockstore is Not available."));
}

void SummaryController::showVerdict(const std::vector<orvane::BankRecord>& records, uint32_t count)
{
    const orvane::app::MetadataVerdict verdict = orvane::app::EvaluateBanks(records, count);
    orvane::BackupStorage& storage = context_.storage;
    const uint64_t pastEnd = storage.CountBlocksPastEnd();
    panel_->setBadge(QStringLiteral("File Type:"), SummaryPanel::kGreen1, QStringLiteral("Veeam Backup File"));
    if (verdict.allGood())
        panel_->setBadge(QStringLiteral("Metadata Status:"), SummaryPanel::kGreen2, verdict.metadataStatusText());
    else
        panel_->setBadge(QStringLiteral("Metadata Status:"), SummaryPanel::kRed1, verdict.metadataStatusText());
    if (verdict.allGood() && pastEnd == 0) {
        panel_->setBadge(QStringLiteral("File Status:"), SummaryPanel::kGreen2, QStringLiteral("DataSet in Good Status"));
        panel_->setBadge(QStringLiteral("Blockstore Status:"), SummaryPanel::kGreen2, QStringLiteral("Available"));
    } else {
        panel_->setBadge(QStringLiteral("File Status:"), SummaryPanel::kRed2, QStringLiteral("DataSet Corruption"));
        const QString blockstore = pastEnd == 0 ? QStringLiteral("Partially available")
                                                : QStringLiteral("%1 of %2 blocks past the end of the file")
                                                      .arg(pastEnd)
                                                      .arg(storage.GetBlockstoreCount());
        panel_->setBadge(QStringLiteral("Blockstore Status:"), SummaryPanel::kOrange1, blockstore);
    }
    panel_->setText(QStringLiteral("Blockstore Blocks:"),
                    QString::number(storage.GetBlockstoreCount() * 1024) + QStringLiteral(" KB"));
}

void SummaryController::showEncrypted(bool metadataEncrypted)
{
    const QString encrypted = QStringLiteral("Encrypted");
    panel_->setBadge(QStringLiteral("File Status:"), SummaryPanel::kRed2, encrypted);
    panel_->setBadge(QStringLiteral("Blockstore Status:"), SummaryPanel::kRed3, encrypted);
    if (metadataEncrypted)
        panel_->setBadge(QStringLiteral("Metadata Status:"), SummaryPanel::kRed3, encrypted);
    addWarning(QString::fromLatin1(orvane::kEncryptedBackupText));
    panel_->setText(QStringLiteral("Next Step:"),
                    metadataEncrypted ? QStringLiteral("Only the header, the slots and the bank table are stored in the clear.")
                                      : QStringLiteral("Its folders are stored in the clear; its blocks are not."));
}

void SummaryController::showBlockstoreCount()
{
    panel_->setText(QStringLiteral("Volume Blockstore Count:"), QString::number(context_.storage.GetBlockstoreCount()));
    if (context_.storage.GetBankCount() == 0) {
        panel_->setBadge(QStringLiteral("Metadata Status:"), SummaryPanel::kRed3, QStringLiteral("No Metadata Slots Detected."));
        panel_->setBadge(QStringLiteral("Blockstore Status:"), SummaryPanel::kRed3, QStringLiteral("Blockstore is Not available."));
    }
}

void SummaryController::showScanCounters(int progress)
{
    orvane::BackupStorage& storage = context_.storage;
    orvane::ScanCounters& counters = storage.GetScanCounters();
    panel_->setText(QStringLiteral("Compressed Blocks:"), QString::number(counters.compressedBlocks.load()));
    panel_->setText(QStringLiteral("Metadata:"), QString::number(counters.metadataSectors.load()));
    panel_->setText(QStringLiteral("Current Offset:"), QString::number(counters.offset.load()) + QStringLiteral(" (")
                                                           + QString::number(progress) + QStringLiteral("%)"));
}

void SummaryController::showRebuilt()
{
    orvane::BackupStorage& storage = context_.storage;
    panel_->setText(QStringLiteral("Volume Slots:"), QString::number(storage.GetBankCount()));
    panel_->setText(QStringLiteral("File Size:"), QString::number(storage.GetContainerSize()));
    panel_->setText(QStringLiteral("Volume Format:"), QStringLiteral("Not Detected"));
    panel_->setText(QStringLiteral("Snapshot Format:"), QStringLiteral("Not Detected"));
    panel_->setText(QStringLiteral("Block Size:"), QString::number(storage.GetBlockSize()));
    panel_->setText(QStringLiteral("Cluster Align:"), QStringLiteral("Rebuilt"));
    panel_->setBadge(QStringLiteral("Metadata Status:"), SummaryPanel::kRed4, QStringLiteral("Not Available"));
    panel_->setBadge(QStringLiteral("File Status:"), SummaryPanel::kOrange2, QStringLiteral("Possible DataSet Corruption"));
    panel_->setBadge(QStringLiteral("Blockstore Status:"), SummaryPanel::kOrange3, QStringLiteral("Partially available"));
}

void SummaryController::showRestorePoint(const orvane::BackupSet& set, const orvane::PointChain& chain,
                                         const orvane::RestorePoint& point)
{
    auto text = [](const std::string& value) { return QString::fromLocal8Bit(value.data(), int(value.size())); };
    const orvane::BackupSetEntry& own = set.Entries()[point.entry];
    panel_->setText(QStringLiteral("Job:"), text(chain.jobName));
    panel_->setText(QStringLiteral("Machine:"), text(chain.machineName));
    panel_->setText(QStringLiteral("Operating System:"), text(chain.operatingSystem));
    panel_->setText(QStringLiteral("Point:"), QString::number(point.number));
    panel_->setText(QStringLiteral("Point Type:"), text(own.summary.PointTypeText()));
    panel_->setText(QStringLiteral("Created (UTC):"), text(point.createdUtc));
    panel_->setText(QStringLiteral("Point File:"), text(own.path));
    QStringList needs;
    for (size_t entry : point.needs)
        needs << text(set.Entries()[entry].name);
    panel_->setText(QStringLiteral("Files Needed:"), needs.join(QLatin1Char('\n')));
    QStringList missing;
    for (const std::string& note : point.missing)
        missing << text(note);
    QLabel* missingLabel = panel_->value(QStringLiteral("Missing:"));
    missingLabel->setStyleSheet(QStringLiteral("QLabel { color: #c00000; }"));
    missingLabel->setText(missing.join(QLatin1Char('\n')));
    panel_->setPointShown(true);
}

void SummaryController::hideRestorePoint()
{
    panel_->setPointShown(false);
}
