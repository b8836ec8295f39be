#pragma once
// The directory item travels inside tree items (role Qt::UserRole + 1) and
// through queued signals under the name "veeam_dir_item_record".

#include <QMetaType>
#include <QStandardItem>

#include "veeam_dir_item_record.h"

Q_DECLARE_METATYPE(orvane::veeam_dir_item_record)

namespace orvane::app {

constexpr int kDirItemRole = Qt::UserRole + 1;

inline void RegisterDirItemMetaType()
{
    static const int id = qRegisterMetaType<orvane::veeam_dir_item_record>("veeam_dir_item_record");
    (void)id;
}

// The item's record, or false when the item carries none.
inline bool DirItemOf(const QStandardItem* item, orvane::veeam_dir_item_record& out)
{
    if (!item)
        return false;
    const QVariant value = item->data(kDirItemRole);
    if (!value.canConvert<orvane::veeam_dir_item_record>())
        return false;
    out = value.value<orvane::veeam_dir_item_record>();
    return true;
}

} // namespace orvane::app
