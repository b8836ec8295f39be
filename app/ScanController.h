#pragma once
// The whole-file scan of the open backup: "Scan Veeam File", the question
// offered when the metadata cannot be read, and the scan's end. The scan's
// results go to the folder tree and, through BlockstoreRead and SlotsRead,
// to the window's tables.

#include <QObject>

#include "WindowContext.h"

class FolderTreeController;
class QToolButton;

class ScanController : public QObject {
    Q_OBJECT
public:
    ScanController(const WindowContext& context, FolderTreeController* folders, QObject* parent);

    // The toolbar's button: enabled while a scan can start.
    void setButton(QToolButton* button) { button_ = button; }
    void enable(bool on);
    // orvane::OpeningFailure of the last opening: an empty file or one that
    // cannot be opened holds nothing a scan could find.
    void setOpeningFailure(int failure) { openingFailure_ = failure; }
    // Says what the opening found and what a scan does, and scans when the user says yes.
    void offerScan();

public slots:
    void ScanVeeamFile();
    // The opening found the volume unreadable.
    void VolumeErrorDetected();

signals:
    void SlotsRead();
    void BlockstoreRead();
    // A scan rebuilt the backup's structure: what it holds (see ScanFileThread).
    void Rebuilt(quint64 records, quint64 blocksFound, int items, bool lostFilesOnly);

private:
    void scanCompleted(bool rebuilt, const QString& outcome);
    QString scanQuestion() const;

    WindowContext context_;
    FolderTreeController* folders_;
    QToolButton* button_ = nullptr;
    int openingFailure_ = 0;
};
