#pragma once
// Steps of the explorer tests: waiting for an explorer's reads, and opening
// its disk down to the root folder of a partition.

#include <QApplication>
#include <QStandardItem>

#include "DiskExplorerWindow.h"
#include "FileDisplayModel.h"
#include "FileSystemTabController.h"
#include "ScriptedDialogs.h"

// The explorer's workers have ended and what they sent has arrived.
inline bool SettleExplorer(DiskExplorerWindow* explorer)
{
    const bool ended = waitFor([&] { return !explorer->hasRunningWorker(); });
    QApplication::processEvents();
    return ended;
}

// Double-clicks the disk, then partition `row`: its root folder is listed.
inline bool OpenExplorerRoot(DiskExplorerWindow* explorer, int row = 0)
{
    explorer->fileSystem()->OpenFileSystemTree(explorer->diskItem()->index());
    if (!SettleExplorer(explorer) || explorer->diskItem()->rowCount() <= row)
        return false;
    explorer->fileSystem()->OpenFileSystemTree(explorer->diskItem()->child(row)->index());
    return SettleExplorer(explorer) && explorer->fileModel()->rowCount() > 0;
}
