#pragma once
// What an explorer tree item stands for (role Qt::UserRole + 1, meta-type
// "TREE_ITEM"): the disk, one of its partitions, or a folder of a partition's
// file system. Folders carry the first LBA of their partition, so that a
// folder reads the same whichever partition was opened last.

#include <QMetaType>
#include <QStandardItem>
#include <cstdint>

#include "PartitionRecord.h"

struct TREE_ITEM {
    enum Kind : int32_t { Disk = 0, Partition = 1, Folder = 3 };

    int32_t kind = Disk;
    int32_t typeCode = 0;           // partition: its type code
    uint64_t partitionIndex = 0;    // partition: its place in the table's list
    uint64_t node = 0;              // partition: the index again; folder: its node number
    uint64_t parent = 0;            // folder: its parent's node number
    uint64_t firstLba = 0;          // partition: its first LBA; folder: its partition's
    uint64_t sizeOrLastLba = 0;     // partition: sectors (MBR) or last LBA (GPT)
};

Q_DECLARE_METATYPE(TREE_ITEM)
Q_DECLARE_METATYPE(orvane::PartitionRecord)

namespace orvane::app {

constexpr int kTreeItemRole = Qt::UserRole + 1;

inline void RegisterTreeItemMetaType()
{
    static const int id = qRegisterMetaType<TREE_ITEM>("TREE_ITEM");
    static const int partition = qRegisterMetaType<orvane::PartitionRecord>("orvane::PartitionRecord");
    (void)id;
    (void)partition;
}

// The item's record, or false when the item carries none.
inline bool TreeItemOf(const QStandardItem* item, TREE_ITEM& out)
{
    if (!item)
        return false;
    const QVariant value = item->data(kTreeItemRole);
    if (!value.canConvert<TREE_ITEM>())
        return false;
    out = value.value<TREE_ITEM>();
    return true;
}

// The tree item of partition `index`: its type name, code and first LBA.
QStandardItem* MakePartitionItem(const orvane::PartitionRecord& record, uint64_t index);
// A folder under a partition.
QStandardItem* MakeExplorerFolderItem(const QString& name, uint64_t node, uint64_t parent, uint64_t partitionLba);

} // namespace orvane::app
