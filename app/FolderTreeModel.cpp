/*
 * Keeps each folder item's listing state in kFolderListingRole and uses it to drive the view's
 * fetch-more. Items without that data count as Listed, while NotListed and Listing folders report
 * children. Only NotListed folders can fetch, and their request is re-sent queued.
 */
#include "FolderTreeModel.h"

using orvane::app::FolderListing;
using orvane::app::kFolderListingRole;

FolderTreeModel::FolderTreeModel(QObject* parent) : QStandardItemModel(parent) {}

FolderListing FolderTreeModel::listing(const QModelIndex& index) const
{
    const QVariant state = index.isValid() ? index.data(kFolderListingRole) : QVariant();
    // An item with no role data, such as a file or the invisible root, reads as Listed.
    return state.isValid() ? FolderListing(state.toInt()) : FolderListing::Listed;
}

void FolderTreeModel::setListing(const QModelIndex& index, FolderListing state)
{
    QStandardItem* item = itemFromIndex(index);
    // Skipping an unchanged state also avoids a needless layout signal.
    if (!item || listing(index) == state)
        return;
    item->setData(int(state), kFolderListingRole);
    // A view keeps whether a row can expand from its last layout: a folder
    // that turned out empty loses its arrow only on a new one.
    if (state == FolderListing::Listed && item->rowCount() == 0) {
        const QList<QPersistentModelIndex> parents{QPersistentModelIndex(index.parent())};
        emit layoutAboutToBeChanged(parents);
        emit layoutChanged(parents);
    }
}

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const
{
    return QStandardItemModel::hasChildren(parent) || listing(parent) != FolderListing::Listed;
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const
{
    return listing(parent) == FolderListing::NotListed;
}

void FolderTreeModel::fetchMore(const QModelIndex& parent)
{
    if (canFetchMore(parent))
        QMetaObject::invokeMethod(this, [this, folder = QPersistentModelIndex(parent)] {
            // The persistent index turns invalid if the row was removed or the tree cleared before
            // the queued call runs.
            if (folder.isValid())
                emit ListingRequested(folder);
        }, Qt::QueuedConnection);
}
