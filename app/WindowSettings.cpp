/*
 * Reads and writes the window's settings in the native user-scope store, with fallbacks for
 * missing or stale values.
 */
#include "WindowSettings.h"

#include <QDir>
#include <QFileInfo>

#include "UserCacheFolder.h"
#include "WindowDialogs.h"

WindowSettings::WindowSettings() : QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("orvane"), QStringLiteral("orvane")) {}

QString WindowSettings::workRoot() const
{
    const QString chosen = value(QLatin1String(kWorkDir)).toString().trimmed();
    // A value of only spaces counts as unset and yields the default cache folder.
    if (!chosen.isEmpty())
        return chosen;
    return QString::fromStdString(orvane::UserCacheFolder::Default());
}

QString WindowSettings::folder(const char* key, const QString& otherwise) const
{
    const QString remembered = value(QLatin1String(key)).toString();
    // A remembered folder that was deleted, or that is no longer a folder, is ignored.
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    return otherwise.isEmpty() ? WindowDialogs::startFolder() : otherwise;
}

void WindowSettings::rememberFolderOf(const char* key, const QString& file)
{
    if (!file.isEmpty())
        setValue(QLatin1String(key), QFileInfo(file).absolutePath());
}
