/*
 * Fills the summary panel's rows from the storage in the window context, addressing each row by
 * its caption string. An opening calls clear first, then the show methods as it reaches each
 * stage; a later badge on the same caption overwrites an earlier one. replaceGoodStatus only
 * refines File Status while it still reads the good-status text, so it is useful only after
 * showVerdict has set that text. warnings_ collects every warning line until the next clear or
 * showRebuilt. shownDamaged_ holds the last damaged count shown, so repeated refreshes with the
 * same count cost nothing.
 */
#include "SummaryController.h"

#include <QLabel>

#include "CountedNoun.h"
#include "OpeningSequence.h"
#include "StatusEvaluation.h"
#include "SummaryPanel.h"

// panel_ is built with no Qt parent, so nothing deletes it until it is placed into a widget.
SummaryController::SummaryController(const WindowContext& context, QObject* parent)
    : QObject(parent), context_(context), panel_(new SummaryPanel())
{
}

void SummaryController::clear()
{
    // The panel reset also empties and hides the restore point rows.
    panel_->clear();
    warnings_.clear();
    // Back to 0 so the early return in showDamagedBlocks does not swallow the first count of the
    // next file; a count of 0 is never drawn, since it equals this value.
    shownDamaged_ = 0;
}

void SummaryController::showBackupKind(bool increment, const QString& type, quint64 point, const QString& createdUtc)
{
    // Only the first letter of `type` is raised, e.g. "increment" with point 7 gives "Increment,
    // point 7, created … UTC"; an empty type leaves the text starting with a comma.
    QString kind = QStringLiteral("%1%2, point %3, created %4 UTC")
                       .arg(type.left(1).toUpper(), type.mid(1))
                       .arg(point)
                       .arg(createdUtc);
    if (!increment) {
        panel_->setText(QStringLiteral("Backup Type:"), kind);
        return;
    }
    // For an increment this file's blockstore count is the number of changed blocks it carries;
    // CountedNoun is given the singular and plural forms.
    const uint64_t blocks = context_.storage.GetBlockstoreCount();
    kind += QStringLiteral(": it holds only the blocks that changed since the point before (%1 in this file)")
                .arg(CountedNoun(blocks, QStringLiteral("block"), QStringLiteral("blocks")));
    panel_->setText(QStringLiteral("Backup Type:"), kind);
    // Runs after the type text, and turns File Status green for an increment only if it still
    // reads the good-status text; a red or rebuilt verdict is kept.
    replaceGoodStatus(SummaryPanel::kGreen2, QStringLiteral("Increment in Good Status"));
    panel_->setText(QStringLiteral("Next Step:"),
                    QStringLiteral("Its stored disks read whole only together with the earlier files of their chain: "
                                   "open the backup's folder (File, Open Backup Folder\u2026) and choose this point. "
                                   "Opened alone, what it does not hold reads as zeros."));
}

// Only the verdict of a healthy file is refined: a red or rebuilt one stays.
void SummaryController::replaceGoodStatus(const char* badge, const QString& text)
{
    // An exact match on the label text, so rewording the string in showVerdict silently stops
    // every refinement. Once one refinement replaces the text, later calls no longer match.
    if (panel_->value(QStringLiteral("File Status:"))->text() == QStringLiteral("DataSet in Good Status"))
        panel_->setBadge(QStringLiteral("File Status:"), badge, text);
}

void SummaryController::showDamagedBlocks(uint64_t count)
{
    // Called by every refresh, so an unchanged count returns before any label is touched.
    if (count == shownDamaged_)
        return;
    shownDamaged_ = count;
    QLabel* label = panel_->value(QStringLiteral("Damaged Blocks:"));
    // Red text, not a badge; the count is cumulative ("so far") and only ever redrawn when it
    // changes.
    label->setStyleSheet(QStringLiteral("QLabel { color: #c00000; }"));
    label->setText(QStringLiteral("%1 found by reads so far: they fail their checks and read as zeros")
                       .arg(CountedNoun(count, QStringLiteral("block"), QStringLiteral("blocks"))));
    replaceGoodStatus(SummaryPanel::kRed2, QStringLiteral("Damaged Blocks Found"));
}

void SummaryController::showOpeningFailure(int failure, const QString& why, const QString& next)
{
    // The int is cast back to the enum; any value other than the three named failures gets the
    // last text.
    const auto kind = orvane::OpeningFailure(failure);
    const QString type = kind == orvane::OpeningFailure::SlotsDamaged ? QStringLiteral("Damaged Veeam Backup File")
        : kind == orvane::OpeningFailure::Empty                       ? QStringLiteral("Empty File")
        : kind == orvane::OpeningFailure::CannotOpen                  ? QStringLiteral("Cannot Be Opened")
                                                                      : QStringLiteral("Not a Veeam Backup File");
    // The size is still taken from the storage for a file that could not be opened.
    panel_->setText(QStringLiteral("File Size:"), QString::number(context_.storage.GetContainerSize()));
    panel_->setBadge(QStringLiteral("File Type:"), SummaryPanel::kRed1, type);
    panel_->setBadge(QStringLiteral("File Status:"), SummaryPanel::kRed2, QStringLiteral("Cannot Be Read"));
    panel_->setBadge(QStringLiteral("Metadata Status:"), SummaryPanel::kRed3, QStringLiteral("Not Available"));
    panel_->setBadge(QStringLiteral("Blockstore Status:"), SummaryPanel::kRed3, QStringLiteral("Not Available"));
    // `why` joins any warnings already collected rather than replacing them.
    addWarning(why);
    panel_->setText(QStringLiteral("Next Step:"), next);
}

void SummaryController::addWarning(const QString& text)
{
    warnings_ << text;
    QLabel* label = panel_->value(QStringLiteral("Warnings:"));
    label->setStyleSheet(QStringLiteral("QLabel { color: #c00000; }"));
    // The whole list is rejoined each time, one warning per line, e.g. two calls give
    // "first\nsecond".
    label->setText(warnings_.join(QLatin1Char('\n')));
}

void SummaryController::showCurrentFile(const QString& path)
{
    panel_->setText(QStringLiteral("Current File:"), path);
}

void SummaryController::showContainerHeader()
{
    const orvane::BackupStorage& storage = context_.storage;
    panel_->setText(QStringLiteral("Metadata Banks:"), QString::number(storage.GetBankCount()));
    // The slots row is refreshed between the bank count and the size; any of these values is shown
    // in decimal as read.
    showSlots();
    panel_->setText(QStringLiteral("File Size:"), QString::number(storage.GetContainerSize()));
    panel_->setText(QStringLiteral("Volume Format:"), QString::number(storage.GetFormatVersion()));
    panel_->setText(QStringLiteral("Snapshot Format:"), QString::number(storage.GetSnapshotFormat()));
    panel_->setText(QStringLiteral("Block Size:"), QString::number(storage.GetHeaderBlockSize()));
    panel_->setText(QStringLiteral("Cluster Align:"), QString::number(storage.GetClusterAlign()));
}

// Both slots and their checks, which one is in use; damage in red (the
// opening puts why the one in use was chosen among the warnings).
void SummaryController::showSlots()
{
    const orvane::SlotPair& pair = context_.storage.GetSlots();
    const std::string state = orvane::SlotsStateText(pair);
    QLabel* label = panel_->value(QStringLiteral("Metadata Slots:"));
    label->setText(QString::fromStdString(state));
    // The style is reset to empty when the pair shows no damage, so red from an earlier file does
    // not linger.
    label->setStyleSheet(pair.ChoiceShowsDamage() ? QStringLiteral("QLabel { color: #c00000; }") : QString());
}

void SummaryController::showNoMetadataSlots()
{
    // Plain text without badges; showBlockstoreCount later puts red badges on these same rows when
    // there are no banks.
    panel_->setText(QStringLiteral("Metadata Status:"), QStringLiteral("No Metadata Slots Detected."));
    panel_->setText(QStringLiteral("Blockstore Status:"), QStringLiteral("Blockstore is Not available."));
}

void SummaryController::showVerdict(const std::vector<orvane::BankRecord>& records, uint32_t count)
{
    // EvaluateBanks weighs the records read against the expected count of banks.
    const orvane::app::MetadataVerdict verdict = orvane::app::EvaluateBanks(records, count);
    orvane::BackupStorage& storage = context_.storage;
    // Blocks whose bytes run past the end of a short file; any nonzero count marks the file
    // corrupt even when every bank is good.
    const uint64_t pastEnd = storage.CountBlocksPastEnd();
    // Reaching a verdict means the file was recognised, so File Type is green whatever follows.
    panel_->setBadge(QStringLiteral("File Type:"), SummaryPanel::kGreen1, QStringLiteral("Veeam Backup File"));
    if (verdict.allGood())
        panel_->setBadge(QStringLiteral("Metadata Status:"), SummaryPanel::kGreen2, verdict.metadataStatusText());
    else
        panel_->setBadge(QStringLiteral("Metadata Status:"), SummaryPanel::kRed1, verdict.metadataStatusText());
    // Green only when both hold. With all banks good but 3 of 100 blocks past the end, File Status
    // turns red and Blockstore Status reads "3 of 100 blocks past the end of the file".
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
        // A nonzero pastEnd points to finding a complete copy; otherwise the damage lies in the
        // banks and the text suggests a scan.
        if (pastEnd > 0)
            panel_->setText(QStringLiteral("Next Step:"),
                            QStringLiteral("Look for a complete copy of the file. From this one, save what you need: "
                                           "blocks past its end read as zeros and each save names them."));
        else
            panel_->setText(QStringLiteral("Next Step:"),
                            QStringLiteral("Save what you need and check it: blocks the damaged banks held may read "
                                           "as zeros and each save names them; \"Scan Veeam File\" may find more."));
    }
    // Each blockstore record is counted as 1024 KB: 100 records give "102400 KB".
    panel_->setText(QStringLiteral("Blockstore Blocks:"),
                    QString::number(storage.GetBlockstoreCount() * 1024) + QStringLiteral(" KB"));
}

void SummaryController::showEncrypted(bool metadataEncrypted)
{
    // File and Blockstore Status are always overridden; Metadata Status is overridden only when
    // the metadata is encrypted, otherwise the badge set earlier stays.
    const QString encrypted = QStringLiteral("Encrypted");
    panel_->setBadge(QStringLiteral("File Status:"), SummaryPanel::kRed2, encrypted);
    panel_->setBadge(QStringLiteral("Blockstore Status:"), SummaryPanel::kRed3, encrypted);
    if (metadataEncrypted)
        panel_->setBadge(QStringLiteral("Metadata Status:"), SummaryPanel::kRed3, encrypted);
    // kEncryptedBackupText is a Latin-1 C string, converted as such.
    addWarning(QString::fromLatin1(orvane::kEncryptedBackupText));
    panel_->setText(QStringLiteral("Next Step:"),
                    metadataEncrypted ? QStringLiteral("Only the header, the slots and the bank table are stored in the clear.")
                                      : QStringLiteral("Its folders are stored in the clear; its blocks are not."));
}

void SummaryController::showBlockstoreCount()
{
    panel_->setText(QStringLiteral("Volume Blockstore Count:"), QString::number(context_.storage.GetBlockstoreCount()));
    // No banks: red badges replace the plain texts showNoMetadataSlots put on these rows.
    if (context_.storage.GetBankCount() == 0) {
        panel_->setBadge(QStringLiteral("Metadata Status:"), SummaryPanel::kRed3, QStringLiteral("No Metadata Slots Detected."));
        panel_->setBadge(QStringLiteral("Blockstore Status:"), SummaryPanel::kRed3, QStringLiteral("Blockstore is Not available."));
    }
}

void SummaryController::showScanCounters(int progress)
{
    orvane::BackupStorage& storage = context_.storage;
    // Each counter is read with its own load(), so if they change meanwhile the three numbers are
    // not one consistent snapshot.
    orvane::ScanCounters& counters = storage.GetScanCounters();
    panel_->setText(QStringLiteral("Compressed Blocks:"), QString::number(counters.compressedBlocks.load()));
    panel_->setText(QStringLiteral("Metadata:"), QString::number(counters.metadataSectors.load()));
    panel_->setText(QStringLiteral("Current Offset:"), QString::number(counters.offset.load()) + QStringLiteral(" (")
                                                           + QString::number(progress) + QStringLiteral("%)"));
}

void SummaryController::showRebuilt(quint64 records, quint64 blocksFound, int items, bool lostFilesOnly)
{
    orvane::BackupStorage& storage = context_.storage;
    // A rebuilt container has no readable header, so these rows are blanked instead of keeping
    // values from an earlier file.
    for (const char* unknown : {"Volume Format:", "Snapshot Format:", "Cluster Align:"})
        panel_->setText(QString::fromLatin1(unknown), QString());
    panel_->setText(QStringLiteral("Metadata Banks:"), QString::number(storage.GetBankCount()));
    panel_->setText(QStringLiteral("File Size:"), QString::number(storage.GetContainerSize()));
    // GetBlockSize here, where showContainerHeader shows GetHeaderBlockSize.
    panel_->setText(QStringLiteral("Block Size:"), QString::number(storage.GetBlockSize()));
    // The scan's record count stands in for the blockstore count, and the KB row uses the same
    // 1024 multiple as showVerdict.
    panel_->setText(QStringLiteral("Volume Blockstore Count:"), QString::number(records));
    panel_->setText(QStringLiteral("Blockstore Blocks:"), QString::number(records * 1024) + QStringLiteral(" KB"));
    const QString verdict = QStringLiteral("Rebuilt from a scan: %1 blockstore records, %2 data blocks found")
                                .arg(records)
                                .arg(blocksFound);
    panel_->setBadge(QStringLiteral("File Type:"), SummaryPanel::kOrange2, QStringLiteral("Rebuilt Veeam Backup File"));
    panel_->setBadge(QStringLiteral("File Status:"), SummaryPanel::kOrange2, verdict);
    panel_->setBadge(QStringLiteral("Metadata Status:"), SummaryPanel::kOrange3, QStringLiteral("Rebuilt"));
    panel_->setBadge(QStringLiteral("Blockstore Status:"), SummaryPanel::kOrange3, QStringLiteral("Rebuilt"));
    // Cleared first, so any warning collected before, such as the reason given by
    // showOpeningFailure, is dropped and only the rebuilt warning remains.
    warnings_.clear();
    addWarning(QStringLiteral("The header and the metadata slots could not be read: what the tree lists was "
                              "rebuilt from the metadata and blocks the scan found."));
    // With no root folder found, `items` is the number of lost files the text names.
    panel_->setText(QStringLiteral("Next Step:"),
                    lostFilesOnly
                        ? QStringLiteral("No root folder was found: save the %1 lost files from the tree and check "
                                         "them; their names are made up and blocks the scan did not find read as zeros.")
                              .arg(items)
                        : QStringLiteral("Save what you need from the tree and check it: blocks the scan did not find "
                                         "read as zeros and each save names them."));
}

void SummaryController::showRestorePoint(const orvane::BackupSet& set, const orvane::PointChain& chain,
                                         const orvane::RestorePoint& point)
{
    // Converted with the explicit size from the local 8-bit encoding, so the whole std::string is
    // used, embedded zero bytes included.
    auto text = [](const std::string& value) { return QString::fromLocal8Bit(value.data(), int(value.size())); };
    // point.entry and every index in point.needs must be valid indexes into set.Entries().
    const orvane::BackupSetEntry& own = set.Entries()[point.entry];
    panel_->setText(QStringLiteral("Job:"), text(chain.jobName));
    panel_->setText(QStringLiteral("Machine:"), text(chain.machineName));
    panel_->setText(QStringLiteral("Operating System:"), text(chain.operatingSystem));
    panel_->setText(QStringLiteral("Point:"), QString::number(point.number));
    panel_->setText(QStringLiteral("Point Type:"), text(own.summary.PointTypeText()));
    panel_->setText(QStringLiteral("Created (UTC):"), text(point.createdUtc));
    panel_->setText(QStringLiteral("Point File:"), text(own.path));
    QStringList needs;
    // `needs` holds entry indexes; each is shown by its entry's name, one per line.
    for (size_t entry : point.needs)
        needs << text(set.Entries()[entry].name);
    panel_->setText(QStringLiteral("Files Needed:"), needs.join(QLatin1Char('\n')));
    QStringList missing;
    for (const std::string& note : point.missing)
        missing << text(note);
    QLabel* missingLabel = panel_->value(QStringLiteral("Missing:"));
    // The Missing row is styled red even when the list is empty, which then shows nothing.
    missingLabel->setStyleSheet(QStringLiteral("QLabel { color: #c00000; }"));
    missingLabel->setText(missing.join(QLatin1Char('\n')));
    // Only the point group is shown; the file rows below keep what the opened file put there.
    panel_->setPointShown(true);
}

void SummaryController::hideRestorePoint()
{
    // Hiding also empties the point rows, so a later point starts blank.
    panel_->setPointShown(false);
}
