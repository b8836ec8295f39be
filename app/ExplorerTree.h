#pragma once
// The explorer's tree model: the disk, its partitions as their table lists
// them, and the folders read so far. A folder is its node number and its
// partition (node numbers repeat from one partition to the next); a
// partition's item stands for its root folder.

#include <QStandardItemModel>
#include <map>

#include "NodeRecord.h"

class ExplorerTree {
public:
    explicit ExplorerTree(QObject* parent) : model_(new QStandardItemModel(parent)) {}

    QStandardItemModel* model() const { return model_; }
    QStandardItem* disk() const { return disk_; }

    // The disk's own item, once: its icon and name.
    QStandardItem* addDisk(const QString& icon, const QString& name);
    // A partition item from a listing: false (and the item freed) when it carries no record.
    bool addPartition(QStandardItem* item);
    int partitionCount() const { return disk_ ? disk_->rowCount() : 0; }

    // Remembers which node is the root of the partition at `partitionLba`.
    void setRoot(uint64_t partitionLba, uint64_t node) { roots_[partitionLba] = node; }
    // The item of a folder read: its folder item, or the partition's for its root; null when not in the tree.
    QStandardItem* findFolder(uint64_t node, uint64_t partitionLba) const;
    // Adds the folder entries of `node` under `folder` that are not there yet;
    // links to the folder itself, its parent or the root are left out, so the tree never loops.
    void addFolderChildren(QStandardItem* folder, const orvane::NodeRecord& node);
    // The child folder `node` of `folder`: the one there, or a new one (a folder
    // shown before its parent was listed; the listing adds its siblings).
    QStandardItem* addFolderChild(QStandardItem* folder, uint64_t node, uint64_t parent, uint64_t partitionLba,
                                  const QString& name);

private:
    QStandardItem* findPartition(uint64_t partitionLba) const;
    static QStandardItem* childFolder(QStandardItem* folder, uint64_t node);

    QStandardItemModel* model_;
    QStandardItem* disk_ = nullptr;
    std::map<uint64_t, uint64_t> roots_;   // partition first LBA -> its root node
};
