/*
 * Builds and searches the explorer's tree: one disk item, partition items under it, and folder
 * items that grow as folders are read or revealed. Each item carries a TREE_ITEM in the tree item
 * role, and every lookup compares kind, node and partition LBA from it. A partition's root folder
 * has no item of its own: roots_ maps the partition's first LBA to its root node, and findFolder
 * answers with the partition item. The listed flag keeps a folder's children from being added
 * twice.
 */
#include "ExplorerTree.h"

#include <QIcon>
#include <functional>

#include "ExplorerTreeItem.h"
#include "NodeTree.h"

namespace {

// Set on a folder item once its folder's listing has added its children.
constexpr int kListedRole = orvane::app::kTreeItemRole + 1;

} // namespace

QStandardItem* ExplorerTree::addDisk(const QString& icon, const QString& name)
{
    // Each call makes a new item and replaces disk_; partitions attach to the disk added last.
    disk_ = new QStandardItem(QIcon(icon), name);
    disk_->setAccessibleText(name);
    disk_->setEditable(false);
    // A default TREE_ITEM has kind Disk.
    disk_->setData(QVariant::fromValue(TREE_ITEM{}), orvane::app::kTreeItemRole);
    model_->appendRow(disk_);
    return disk_;
}

bool ExplorerTree::addPartition(QStandardItem* item)
{
    TREE_ITEM tree;
    // A rejected item is deleted here, so the caller gives up the item whatever the answer.
    if (!disk_ || !orvane::app::TreeItemOf(item, tree) || tree.kind != TREE_ITEM::Partition) {
        delete item;
        return false;
    }
    disk_->appendRow(item);
    return true;
}

QStandardItem* ExplorerTree::findPartition(uint64_t partitionLba) const
{
    // partitionCount is zero while there is no disk, so disk_ is only read once it is set.
    for (int row = 0; row < partitionCount(); ++row) {
        TREE_ITEM tree;
        QStandardItem* child = disk_->child(row);
        if (orvane::app::TreeItemOf(child, tree) && tree.firstLba == partitionLba)
            return child;
    }
    return nullptr;
}

QStandardItem* ExplorerTree::findFolder(uint64_t node, uint64_t partitionLba) const
{
    const auto root = roots_.find(partitionLba);
    // The root node of a partition stands for its partition item, not for a folder item.
    if (root != roots_.end() && root->second == node)
        return findPartition(partitionLba);
    QStandardItem* found = nullptr;
    // Depth first; the tree holds only folders read, and never loops (addFolderChildren).
    std::function<void(QStandardItem*)> search = [&](QStandardItem* parent) {
        for (int row = 0; row < parent->rowCount() && !found; ++row) {
            QStandardItem* child = parent->child(row);
            TREE_ITEM tree;
            if (orvane::app::TreeItemOf(child, tree) && tree.kind == TREE_ITEM::Folder && tree.node == node
                && tree.firstLba == partitionLba) {
                found = child;
                return;
            }
            // Descends into every child, partitions included, so folders at any depth are found.
            search(child);
        }
    };
    for (int row = 0; row < model_->rowCount() && !found; ++row)
        search(model_->item(row));
    return found;
}

QStandardItem* ExplorerTree::childFolder(QStandardItem* folder, uint64_t node)
{
    for (int row = 0; row < folder->rowCount(); ++row) {
        TREE_ITEM tree;
        if (orvane::app::TreeItemOf(folder->child(row), tree) && tree.kind == TREE_ITEM::Folder && tree.node == node)
            return folder->child(row);
    }
    return nullptr;
}

QStandardItem* ExplorerTree::addFolderChild(QStandardItem* folder, uint64_t node, uint64_t parent, uint64_t partitionLba,
                                            const QString& name)
{
    // A folder shown once keeps its one item; a second reveal or a later listing reuses it.
    if (QStandardItem* there = childFolder(folder, node))
        return there;
    QStandardItem* item = orvane::app::MakeExplorerFolderItem(name, node, parent, partitionLba);
    folder->appendRow(item);
    return item;
}

void ExplorerTree::addFolderChildren(QStandardItem* folder, const orvane::NodeRecord& node)
{
    // A folder listed once has its children; one revealed by a search holds
    // only the way to an entry until it is listed.
    if (folder->data(kListedRole).toBool())
        return;
    // Set before adding, so a later listing of this folder returns at once; children a search
    // already added are not repeated, as childFolder finds them.
    folder->setData(true, kListedRole);
    const auto root = roots_.find(node.partitionFirstLba);
    for (const orvane::NodeEntry& entry : node.entries) {
        // Skips files, "." and "..", links to this folder itself or to the partition's root, and
        // children already present.
        if (!entry.isFolder || orvane::NodeTree::IsSelfOrParent(entry) || entry.node == node.nodeNumber
            || (root != roots_.end() && entry.node == root->second) || childFolder(folder, entry.node))
            continue;
        folder->appendRow(orvane::app::MakeExplorerFolderItem(QString::fromUtf8(entry.name.data(), int(entry.name.size())),
                                                              entry.node, entry.parent, node.partitionFirstLba));
    }
}
