#pragma once
// A folder read travels from its worker to the explorer as a shared node
// record (meta-type "NodeRecord*"'s shared form): a record whose delivery
// never happens (the explorer closed first) is freed all the same.

#include <QMetaType>
#include <QHash>
#include <QSet>
#include <memory>

#include "NodeRecord.h"

using NodeRecordPtr = std::shared_ptr<orvane::NodeRecord>;
Q_DECLARE_METATYPE(NodeRecordPtr)

namespace orvane::app {

inline void RegisterNodeRecordMetaTypes()
{
    static const int id = qRegisterMetaType<NodeRecordPtr>("NodeRecordPtr");
    static const int set = qRegisterMetaType<QSet<quint64>>("QSet<quint64>");
    static const int hash = qRegisterMetaType<QHash<quint64, quint64>>("QHash<quint64,quint64>");
    (void)id;
    (void)set;
    (void)hash;
}

} // namespace orvane::app
