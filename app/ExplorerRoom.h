#pragma once
// Hands a disk explorer the height a file browser needs: while an explorer
// tab is the current one of the right-hand tabs, the log pane below shrinks
// to a few lines; back on the backup's own tabs, the panes return to the
// sizes they had (or the user gave them meanwhile).

#include <QList>
#include <QObject>

class QSplitter;
class QTabWidget;

class ExplorerRoom : public QObject {
    Q_OBJECT
public:
    // Tabs from `firstExplorerTab` on are explorers; `logSplitter` holds the
    // tabs' pane above the log pane.
    ExplorerRoom(QTabWidget* tabs, int firstExplorerTab, QSplitter* logSplitter, QObject* parent);

private:
    void tabChanged(int index);

    QTabWidget* tabs_;
    int firstExplorerTab_;
    QSplitter* logSplitter_;
    QList<int> backupSizes_;   // the panes' sizes on the backup's tabs
    bool explorerShown_ = false;
};
