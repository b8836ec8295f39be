#pragma once
// The directory item travels inside tree items (role Qt::UserRole + 1) and
// through queued signals under the name "DirItemRecord".

#include <QMetaType>
#include <QStandardItem>

#include "DirItemRecord.h"

Q_DECLARE_METATYPE(orvane::DirItemRecord)

namespace orvane::app {

constexpr int kDirItemRole = Qt::UserRole + 1;

inline void RegisterDirItemMetaType()
{
    static const int id = qRegisterMetaType<orvane::DirItemRecord>("DirItemRecord");
    (void)id;
}

// The item's record, or false when the item carries none.
inline bool DirItemOf(const QStandardItem* item, orvane::DirItemRecord& out)
{
    if (!item)
        return false;
    const QVariant value = item->data(kDirItemRole);
    if (!value.canConvert<orvane::DirItemRecord>())
        return false;
    out = value.value<orvane::DirItemRecord>();
    return true;
}

} // namespace orvane::app
