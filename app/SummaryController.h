#pragma once
// Fills the "Storage Summary" page from the open backup: the file and header
// values, the metadata verdict with its badges, the blockstore counts and the
// live counters of a scan.

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "BackupSet.h"
#include "BankRecord.h"
#include "WindowContext.h"

class SummaryPanel;

class SummaryController : public QObject {
    Q_OBJECT
public:
    // Builds the panel; the caller places it.
    SummaryController(const WindowContext& context, QObject* parent);

    SummaryPanel* panel() const { return panel_; }

    // Every value and badge emptied: each opening starts from here.
    void clear();
    void showCurrentFile(const QString& path);
    // A file that cannot be opened: red badges that say why, and the next step.
    // `failure` is an orvane::OpeningFailure.
    void showOpeningFailure(int failure, const QString& why, const QString& next);
    // One more line under "Warnings:".
    void addWarning(const QString& text);
    // Size, format versions, block size, alignment, both metadata slots and the number of banks.
    void showContainerHeader();
    // The statuses of a backup without metadata slots, before the blockstore loads.
    void showNoMetadataSlots();
    // The verdict on the metadata banks and the blockstore size in KB; blocks
    // whose bytes run past the end of a file cut short count against it.
    void showVerdict(const std::vector<orvane::BankRecord>& records, uint32_t count);
    // An encrypted backup: red statuses and the sentence that says so.
    void showEncrypted(bool metadataEncrypted);
    // The blockstore count, and the red statuses when there are no slots.
    void showBlockstoreCount();
    // One verdict for a container rebuilt by a scan: what it holds, the
    // warning that its header and slots were not read, and the next step.
    // Header fields it does not know are left empty.
    void showRebuilt(quint64 records, quint64 blocksFound, int items, bool lostFilesOnly);
    // A restore point of a backup folder: its job, machine and operating
    // system, number, type and time, its own file and the files reading it
    // needs, and what of its chain is missing. The rows of an opened file stay.
    void showRestorePoint(const orvane::BackupSet& set, const orvane::PointChain& chain, const orvane::RestorePoint& point);
    // No point chosen: its rows emptied and hidden.
    void hideRestorePoint();
    // What the backup's summary says it is. An increment says it holds only
    // the blocks that changed, how many, and where the rest of its disks is.
    void showBackupKind(bool increment, const QString& type, quint64 point, const QString& createdUtc);
    // The stored blocks reads found damaged so far; a file said to be in good
    // status is no longer. Cheap when the count has not changed.
    void showDamagedBlocks(uint64_t count);
    // The scan's counters and where it is (`progress`: the bar's percentage); called by every refresh.
    void showScanCounters(int progress);

private:
    void showSlots();
    void replaceGoodStatus(const char* badge, const QString& text);

    WindowContext context_;
    QStringList warnings_;
    uint64_t shownDamaged_ = 0;
    SummaryPanel* panel_ = nullptr;
};
