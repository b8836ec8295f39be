#include "WindowContext.h"

#include "SameFile.h"

bool WindowContext::refuseBackupAsOutput(const QString& name, const QByteArray& path) const
{
    if (!orvane::SameFile(path.toStdString(), backupPath().toStdString()))
        return false;
    log(QStringLiteral("Dump refused: ") + name + QStringLiteral(" is the backup file itself."));
    return true;
}
