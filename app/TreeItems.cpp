#include "TreeItems.h"

#include <QIcon>

#include "DirItemMetaType.h"

namespace orvane::app {

namespace {

const QIcon& folderIcon()
{
    static const QIcon icon(QStringLiteral(":icons/symbolfolder.png"));
    return icon;
}

const QIcon& fileIcon()
{
    static const QIcon icon(QStringLiteral(":icons/symbolfile.png"));
    return icon;
}

} // namespace

QString ItemName(const orvane::veeam_dir_item_record& record)
{
    const std::string name = record.name();
    return QString::fromLocal8Bit(name.data(), int(name.size()));
}

QStandardItem* MakeRootItem(const orvane::veeam_dir_item_record& record)
{
    RegisterDirItemMetaType();
    auto* item = new QStandardItem(folderIcon(), ItemName(record));
    item->setData(ItemName(record), Qt::AccessibleTextRole);
    item->setData(QVariant::fromValue(record), kDirItemRole);
    item->setEditable(false);
    return item;
}

namespace {

QStandardItem* makeItem(const QIcon& icon, const QString& text, const orvane::veeam_dir_item_record& record)
{
    RegisterDirItemMetaType();
    auto* item = new QStandardItem(icon, text);
    item->setData(ItemName(record), Qt::AccessibleTextRole);
    item->setData(QVariant::fromValue(record), kDirItemRole);
    item->setEditable(false);
    return item;
}

} // namespace

QStandardItem* MakeRebuiltRootItem(const orvane::veeam_dir_item_record& record)
{
    static const QIcon icon(QStringLiteral(":icons/folder_orange.png"));
    return makeItem(icon, ItemName(record), record);
}

QStandardItem* MakeLostFileItem(const orvane::veeam_dir_item_record& record)
{
    return makeItem(fileIcon(), ItemName(record) + QStringLiteral(" (") + QString::number(record.size() >> 20)
                                    + QStringLiteral(" MB) "),
                    record);
}

QStandardItem* MakeFolderItem(const orvane::veeam_dir_item_record& record)
{
    RegisterDirItemMetaType();
    const QString name = ItemName(record);
    QString text = name;
    auto* item = new QStandardItem();
    if (record.isFolder())
        item->setIcon(folderIcon());
    if (record.isStoredFile()) {
        text += QStringLiteral(" ( ") + QString::number(record.size() / 1024) + QStringLiteral(" KB )");
        item->setIcon(fileIcon());
    }
    // Disk images stored under a folder-like name still show as files.
    if (text.indexOf(QLatin1String("vmdk"), 1) > 0)
        item->setIcon(fileIcon());
    item->setText(text);
    item->setData(QVariant::fromValue(record), kDirItemRole);
    item->setEditable(false);
    return item;
}

QString FolderLogLine(const orvane::veeam_dir_item_record& record)
{
    const QString sizeText = QStringLiteral(" Size: ") + QString::number(record.size()) + QStringLiteral(" bytes");
    if (record.isFolder())
        return QStringLiteral("<DIR>  ") + ItemName(record) + sizeText;
    if (record.isStoredFile())
        return QStringLiteral("<FILE>  ") + ItemName(record) + sizeText;
    return {};
}

QStandardItem* MakeTreeItem(const orvane::veeam_dir_item_record& record, int kind)
{
    switch (kind) {
    case RebuiltRootItem:
        return MakeRebuiltRootItem(record);
    case LostFileItem:
        return MakeLostFileItem(record);
    case FolderItem:
        return MakeFolderItem(record);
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
