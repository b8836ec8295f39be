#pragma once
// The local file a drag carries, if it carries one: the first local file URL.

#include <QMimeData>
#include <QString>
#include <QUrl>

inline QString DroppedLocalFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}
