#pragma once
// Tree items for directory records, as the root listing and folder listings show them.

#include <QStandardItem>
#include <QString>

#include "ReadResult.h"
#include "veeam_dir_item_record.h"

namespace orvane::app {

// The record's name (at most 127 bytes) in the local 8-bit encoding.
QString ItemName(const orvane::veeam_dir_item_record& record);
// A root entry: always the folder icon, name as text and accessible text.
QStandardItem* MakeRootItem(const orvane::veeam_dir_item_record& record);
// An item of a rebuilt root folder: the orange folder icon.
QStandardItem* MakeRebuiltRootItem(const orvane::veeam_dir_item_record& record);
// A lost file of a rebuild's virtual root: "name (N MB) " with the file icon.
QStandardItem* MakeLostFileItem(const orvane::veeam_dir_item_record& record);
// An entry of an opened folder: sizes in KB for files, icons by type.
QStandardItem* MakeFolderItem(const orvane::veeam_dir_item_record& record);
// Which of the makers above builds an item: workers hand the window records
// and kinds, and the items are made on the window's thread, so an item no
// window takes is never made.
enum TreeItemKind { RootItem = 0, RebuiltRootItem = 1, LostFileItem = 2, FolderItem = 3 };
QStandardItem* MakeTreeItem(const orvane::veeam_dir_item_record& record, int kind);
// The log line of a folder listing that had to skip pages it could not read.
QString SkippedPagesLine(const orvane::ReadResult& outcome);
// The log line of a folder entry ("<DIR>  name Size: n bytes"), empty for other types.
QString FolderLogLine(const orvane::veeam_dir_item_record& record);

} // namespace orvane::app
