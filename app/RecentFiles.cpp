/*
 * Keeps the list of recently opened backups under one settings key. Add puts an absolute path
 * first and trims the list to kLimit, and Existing drops paths that are no longer regular files
 * and stores the pruned list.
 */
#include "RecentFiles.h"

#include <QFileInfo>

#include "WindowSettings.h"

namespace {

const char* const kKey = "recentFiles";

} // namespace

void RecentFiles::Add(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    WindowSettings settings;
    QStringList files = settings.value(QLatin1String(kKey)).toStringList();
    // Removing the path before prepending keeps each path once, so re-adding an entry moves it to
    // the front.
    files.removeAll(absolute);
    files.prepend(absolute);
    while (files.size() > kLimit)
        files.removeLast();
    settings.setValue(QLatin1String(kKey), files);
}

QStringList RecentFiles::Existing()
{
    WindowSettings settings;
    const QStringList stored = settings.value(QLatin1String(kKey)).toStringList();
    QStringList existing;
    for (const QString& file : stored)
        if (QFileInfo(file).isFile())
            existing.append(file);
    if (existing != stored)
        settings.setValue(QLatin1String(kKey), existing);
    return existing;
}

void RecentFiles::Clear()
{
    WindowSettings().remove(QLatin1String(kKey));
}
