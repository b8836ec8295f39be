#include "WindowContext.h"

#include "OpeningSequence.h"
#include "SameFile.h"
#include "TaskThread.h"
#include "WindowDialogs.h"

void WindowContext::start(TaskThread* worker) const
{
    track(worker);
    worker->start(QThread::InheritPriority);
}

bool WindowContext::refuseBackupAsOutput(const QString& name, const QByteArray& path) const
{
    if (!orvane::SameFile(path.toStdString(), backupPath().toStdString()))
        return false;
    log(QStringLiteral("Dump refused: ") + name + QStringLiteral(" is the backup file itself."));
    return true;
}

bool WindowContext::refuseEncrypted() const
{
    if (!storage.Encrypted())
        return false;
    const QString text = QString::fromLatin1(orvane::kEncryptedBackupText);
    log(text);
    dialogs().inform(window, QMessageBox::Critical, QStringLiteral("Encrypted Backup"), text);
    return true;
}
