#include "ExplorerTreeItem.h"

#include <QIcon>
#include <string>

#include "PartitionVolume.h"

namespace orvane::app {

QStandardItem* MakePartitionItem(const orvane::PartitionRecord& record, uint64_t index)
{
    std::string name;
    // A code without a name of its own still reads as a partition, not as a bare number.
    if (!orvane::PartitionVolume::typeName(record.typeCode, name))
        name = "Partition";
    const QString shown = record.scheme == orvane::PartitionScheme::LogicalVolume
        ? QStringLiteral("Logical volume %1 (%2%3)%4")
              .arg(QString::fromStdString(record.name), QString::fromStdString(record.kind),
                   record.unreadable.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(record.unreadable),
                   record.alsoOn.empty() ? QString() : QStringLiteral(", also on ") + QString::fromStdString(record.alsoOn))
        : QStringLiteral("%1 %2 %3").arg(QString::fromStdString(name)).arg(record.typeCode).arg(record.firstLba);
    auto* item = new QStandardItem(QIcon(QStringLiteral(":icons/partition.png")), shown);
    TREE_ITEM tree;
    tree.kind = TREE_ITEM::Partition;
    tree.typeCode = record.typeCode;
    tree.partitionIndex = index;
    tree.node = index;
    tree.firstLba = record.firstLba;
    tree.sizeOrLastLba = record.sizeOrLastLba;
    item->setData(QVariant::fromValue(tree), kTreeItemRole);
    item->setEditable(false);
    return item;
}

QStandardItem* MakeExplorerFolderItem(const QString& name, uint64_t node, uint64_t parent, uint64_t partitionLba)
{
    auto* item = new QStandardItem(QIcon(QStringLiteral(":icons/symbolfolder.png")), name);
    TREE_ITEM tree;
    tree.kind = TREE_ITEM::Folder;
    tree.node = node;
    tree.parent = parent;
    tree.firstLba = partitionLba;
    item->setData(QVariant::fromValue(tree), kTreeItemRole);
    item->setEditable(false);
    return item;
}

} // namespace orvane::app
