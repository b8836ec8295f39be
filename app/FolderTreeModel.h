#pragma once
// The model of the "Storage Files" tree. A folder is listed only when it is
// opened, yet the tree should show it can be expanded before that: a folder
// not read yet counts as having children, and expanding it asks for its
// listing (the view's fetch-more), which the controller reads on a worker.

#include <QStandardItemModel>

#include "TreeItems.h"

class FolderTreeModel : public QStandardItemModel {
    Q_OBJECT
public:
    explicit FolderTreeModel(QObject* parent = nullptr);

    // The listing state of a folder item; Listed for every other item.
    orvane::app::FolderListing listing(const QModelIndex& index) const;
    void setListing(const QModelIndex& index, orvane::app::FolderListing state);

    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    // A folder not listed yet was expanded. Delivered queued: the view asks
    // while it lays out its rows, when the model must not change.
    void ListingRequested(const QModelIndex& folder);
};
