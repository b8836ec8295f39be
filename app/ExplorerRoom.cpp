/*
 * Shrinks the log pane while an explorer tab is current and restores the sizes remembered on
 * leaving the fixed tabs; only a crossing between the two kinds of tab acts, so moves among
 * explorers keep what the user set.
 */
#include "ExplorerRoom.h"

#include <QSplitter>
#include <QTabWidget>
#include <algorithm>

namespace {

// The log pane keeps room for its tab bar, a few lines and the progress bar.
constexpr int kLogPaneWhileExploring = 130;

} // namespace

ExplorerRoom::ExplorerRoom(QTabWidget* tabs, int firstExplorerTab, QSplitter* logSplitter, QObject* parent)
    : QObject(parent), tabs_(tabs), firstExplorerTab_(firstExplorerTab), logSplitter_(logSplitter)
{
    connect(tabs_, &QTabWidget::currentChanged, this, &ExplorerRoom::tabChanged);
}

void ExplorerRoom::tabChanged(int index)
{
    const bool explorer = index >= firstExplorerTab_;
    // Going from one explorer to another, or between two fixed tabs, leaves the panes alone.
    if (explorer == explorerShown_)
        return;
    explorerShown_ = explorer;
    const QList<int> sizes = logSplitter_->sizes();
    if (sizes.size() != 2)
        return;
    if (!explorer) {
        if (!backupSizes_.isEmpty())
            logSplitter_->setSizes(backupSizes_);
        return;
    }
    backupSizes_ = sizes;
    const int total = sizes[0] + sizes[1];
    // Example: panes of 600 and 300 become 770 and 130; a log already under 130 keeps its height.
    const int log = std::min(sizes[1], kLogPaneWhileExploring);
    logSplitter_->setSizes({total - log, log});
}
