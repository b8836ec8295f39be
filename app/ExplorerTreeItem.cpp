/*
 * Makes the tree items for partitions and folders: each gets its icon, its text and a TREE_ITEM in
 * the tree item role, and none can be edited. A partition item also gets a tooltip with its exact
 * numbers, all in 512-byte sectors.
 */
#include "ExplorerTreeItem.h"

#include <QIcon>
#include <string>

#include "ByteSizeText.h"
#include "PartitionVolume.h"

namespace orvane::app {

namespace {

// Start positions and lengths are counted in 512-byte sectors.
constexpr uint64_t kSector = 512;

// Everything the short name leaves out: the entry, the type code, where the
// partition starts and how long it is, exactly.
QString PartitionTip(const orvane::PartitionRecord& record, const QString& name, uint64_t index)
{
    const uint64_t sectors = record.sectorCount();
    // Example: the first entry, starting at sector 2048, reads "Partition 1" and "byte 1048576";
    // index is zero-based, the text one-based.
    return QStringLiteral("Partition %1 (%2): %3, type code %4 (0x%5)\nStarts at sector %6 (byte %7)\n"
                          "%8 sectors, %9 bytes (%10)")
        .arg(index + 1)
        .arg(QString::fromLatin1(orvane::PartitionSchemeName(record.scheme)), name)
        .arg(record.typeCode)
        .arg(QString::number(record.typeCode, 16).toUpper())
        .arg(record.firstLba)
        .arg(record.firstLba * kSector)
        .arg(sectors)
        .arg(sectors * kSector)
        .arg(ByteSizeText(sectors * kSector));
}

} // namespace

QStandardItem* MakePartitionItem(const orvane::PartitionRecord& record, uint64_t index)
{
    std::string name;
    // A code without a name of its own still reads as a partition, not as a bare number.
    if (!orvane::PartitionVolume::typeName(record.typeCode, name))
        name = "Partition";
    // A logical volume shows its name and kind, then the reason it cannot be read and the other
    // disks it spans when those are set; any other partition shows its type name and size.
    const QString shown = record.scheme == orvane::PartitionScheme::LogicalVolume
        ? QStringLiteral("Logical volume %1 (%2%3)%4")
              .arg(QString::fromStdString(record.name), QString::fromStdString(record.kind),
                   record.unreadable.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(record.unreadable),
                   record.alsoOn.empty() ? QString() : QStringLiteral(", also on ") + QString::fromStdString(record.alsoOn))
        : QStringLiteral("%1 (%2)").arg(QString::fromStdString(name), ByteSizeText(record.sectorCount() * kSector));
    auto* item = new QStandardItem(QIcon(QStringLiteral(":icons/partition.png")), shown);
    item->setToolTip(PartitionTip(record, QString::fromStdString(name), index));
    TREE_ITEM tree;
    tree.kind = TREE_ITEM::Partition;
    tree.typeCode = record.typeCode;
    tree.partitionIndex = index;
    // A partition's node holds its index as well, so node alone does not tell a partition from a
    // folder.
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
