/*
 * Builds the tree's items from directory records. Every maker goes through makeItem(), which
 * attaches the record, the bare name, a tool tip and, for folders, the listing state.
 * MakeTreeItem() picks the maker by kind, so a worker can pass a record and a kind and the item is
 * built on the window's thread.
 */
#include "TreeItems.h"

#include <QIcon>

#include "ByteSizeText.h"
#include "DirItemMetaType.h"

namespace orvane::app {

namespace {

const QIcon& folderIcon()
{
    // Built on first use and then shared by every item.
    static const QIcon icon(QStringLiteral(":icons/symbolfolder.png"));
    return icon;
}

const QIcon& fileIcon()
{
    static const QIcon icon(QStringLiteral(":icons/symbolfile.png"));
    return icon;
}

// The whole name, and for a stored file its exact size: the item's text may be
// wider than the tree.
QString toolTip(const orvane::DirItemRecord& record)
{
    QString tip = ItemName(record);
    if (record.isStoredFile())
        tip += QStringLiteral("\n") + QString::number(record.size()) + QStringLiteral(" bytes");
    return tip;
}

// Every item carries its record, its bare name and, for a folder, whether its
// entries were read yet (the tree offers to expand a folder not read yet).
QStandardItem* makeItem(const QIcon& icon, const QString& text, const orvane::DirItemRecord& record)
{
    // Called for each item, before the record is put into a QVariant for `kDirItemRole`.
    RegisterDirItemMetaType();
    auto* item = new QStandardItem(icon, text);
    // The accessible text is the bare name, without the size suffix some makers add to the display
    // text.
    item->setData(ItemName(record), Qt::AccessibleTextRole);
    item->setData(toolTip(record), Qt::ToolTipRole);
    item->setData(QVariant::fromValue(record), kDirItemRole);
    // Only folders start with a listing state: NotListed, until their entries are read.
    if (record.isFolder())
        item->setData(int(FolderListing::NotListed), kFolderListingRole);
    item->setEditable(false);
    return item;
}

} // namespace

QString ItemName(const orvane::DirItemRecord& record)
{
    const std::string name = record.name();
    // The byte count is passed explicitly, so exactly the name's bytes are converted.
    return QString::fromLocal8Bit(name.data(), int(name.size()));
}

QString SizeText(uint64_t bytes)
{
    return ByteSizeText(bytes);
}

QStandardItem* MakeRootItem(const orvane::DirItemRecord& record)
{
    return makeItem(folderIcon(), ItemName(record), record);
}

QStandardItem* MakeRebuiltRootItem(const orvane::DirItemRecord& record)
{
    // A separate static from folderIcon(), built on first use.
    static const QIcon icon(QStringLiteral(":icons/folder_orange.png"));
    return makeItem(icon, ItemName(record), record);
}

QStandardItem* MakeLostFileItem(const orvane::DirItemRecord& record)
{
    return makeItem(fileIcon(), ItemName(record) + QStringLiteral(" (") + SizeText(record.size()) + QStringLiteral(")"),
                    record);
}

QStandardItem* MakeFolderItem(const orvane::DirItemRecord& record)
{
    QString text = ItemName(record);
    // For a record that is neither a folder nor a stored file, the icon stays null and the name
    // alone is shown.
    QIcon icon;
    if (record.isFolder())
        icon = folderIcon();
    if (record.isStoredFile()) {
        text += QStringLiteral(" (") + SizeText(record.size()) + QStringLiteral(")");
        icon = fileIcon();
    }
    // Disk images stored under a folder-like name still show as files.
    if (text.indexOf(QLatin1String("vmdk"), 1) > 0)
        icon = fileIcon();
    return makeItem(icon, text, record);
}

QString FolderLogLine(const orvane::DirItemRecord& record)
{
    const QString sizeText = QStringLiteral(" Size: ") + QString::number(record.size()) + QStringLiteral(" bytes");
    if (record.isFolder())
        return QStringLiteral("<DIR>  ") + ItemName(record) + sizeText;
    if (record.isStoredFile())
        return QStringLiteral("<FILE>  ") + ItemName(record) + sizeText;
    return {};
}

QStandardItem* MakeTreeItem(const orvane::DirItemRecord& record, int kind)
{
    switch (kind) {
    case RebuiltRootItem:
        return MakeRebuiltRootItem(record);
    case LostFileItem:
        return MakeLostFileItem(record);
    case FolderItem:
        return MakeFolderItem(record);
    // RootItem and any value outside the enum both build a root item.
    default:
        return MakeRootItem(record);
    }
}

QString SkippedPagesLine(const orvane::ReadResult& outcome)
{
    return QStringLiteral("Some pages of this folder could not be read; the listing is incomplete (")
        + QString::fromLocal8Bit(outcome.Text().c_str()) + QStringLiteral(").");
}

} // namespace orvane::app
