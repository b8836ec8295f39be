#pragma once
// Tree items for directory records, as the root listing and folder listings show them.

#include <QStandardItem>
#include <QString>

#include "ReadResult.h"
#include "DirItemRecord.h"

namespace orvane::app {

// Folder items hold their listing state under this role; other items hold none.
constexpr int kFolderListingRole = Qt::UserRole + 2;
enum class FolderListing { NotListed = 0, Listing = 1, Listed = 2 };

// The record's name (at most 127 bytes) in the local 8-bit encoding.
QString ItemName(const orvane::DirItemRecord& record);
// A size as a person reads it: "300 B", "4.9 KB", "2.0 MB", up to TB, one decimal.
QString SizeText(uint64_t bytes);

// Every item below carries its record (kDirItemRole), its bare name as
// accessible text and a tool tip with the whole name (and a file's exact size).

// A root entry: always the folder icon, the name as text.
QStandardItem* MakeRootItem(const orvane::DirItemRecord& record);
// An item of a rebuilt root folder: the orange folder icon.
QStandardItem* MakeRebuiltRootItem(const orvane::DirItemRecord& record);
// A lost file of a rebuild's virtual root: "name (2.0 MB)" with the file icon.
QStandardItem* MakeLostFileItem(const orvane::DirItemRecord& record);
// An entry of an opened folder: "name (4.9 KB)" for files, icons by type.
QStandardItem* MakeFolderItem(const orvane::DirItemRecord& record);
// Which of the makers above builds an item: workers hand the window records
// and kinds, and the items are made on the window's thread, so an item no
// window takes is never made.
enum TreeItemKind { RootItem = 0, RebuiltRootItem = 1, LostFileItem = 2, FolderItem = 3 };
QStandardItem* MakeTreeItem(const orvane::DirItemRecord& record, int kind);
// The log line of a folder listing that had to skip pages it could not read.
QString SkippedPagesLine(const orvane::ReadResult& outcome);
// The log line of a folder entry ("<DIR>  name Size: n bytes"), empty for other types.
QString FolderLogLine(const orvane::DirItemRecord& record);

} // namespace orvane::app
