/*
 * Starts an upload of the open backup after checks. With no open storage or an empty backup path,
 * or while this controller's upload still runs, an information box explains why and nothing
 * starts. Otherwise the user is asked the Question, which is built from the upload settings read
 * from the environment. On Yes, an UploadDataThread is created, its log lines and failure outcomes
 * are wired to the window context, and it is kept in worker_ so isUploading can see it before it
 * is started.
 */
#include "CloudUploadController.h"

#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include "UploadDataThread.h"
#include "UploadSettings.h"
#include "WindowDialogs.h"

namespace {

const char* const kTitle = "File Cloud Upload Service";

// A server as the user may judge it: its host and port, never the user or
// password an address may carry.
QString serverOf(const std::string& address)
{
    const QUrl url(QString::fromStdString(address));
    // port() is -1 when the address has no port, and then the host alone is shown.
    return url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

} // namespace

// The question names what leaves the machine, how much of it, and where it goes.
QString CloudUploadController::Question(const QString& backup, quint64 size)
{
    // The settings are read on every call, so a changed environment shows in the next question.
    const orvane::upload::UploadSettings settings = orvane::upload::UploadSettings::FromEnvironment();
    return QStringLiteral("Send the backup file %1 (%2 bytes, %3) for remote analysis?\n\n"
                          "The whole file leaves this machine: it is sent to the file server %4 and registered with "
                          "the analysis service %5 by its MD5 digest and size. Nothing else is sent.")
        .arg(QFileInfo(backup).fileName())
        .arg(size)
        .arg(QLocale::c().formattedDataSize(qint64(size)))
        .arg(serverOf(settings.ftpUrl), serverOf(settings.serviceUrl));
}

CloudUploadController::CloudUploadController(const WindowContext& context, QObject* parent)
    : QObject(parent), context_(context)
{
}

void CloudUploadController::CloudUpload()
{
    WindowDialogs& dialogs = context_.dialogs();
    const QString title = QString::fromLatin1(kTitle);
    const QByteArray path = context_.backupPath();
    if (!context_.storage.IsOpen() || path.isEmpty()) {
        dialogs.inform(context_.window, QMessageBox::Information, title,
                       QStringLiteral("No backup file is open. Open a backup file before submitting it for remote analysis."));
        return;
    }
    if (isUploading()) {
        dialogs.inform(context_.window, QMessageBox::Information, title,
                       QStringLiteral("An upload is running. Stop it before starting another one."));
        return;
    }
    // Anything other than Yes, including a closed box, cancels without starting a worker.
    if (dialogs.ask(nullptr, QMessageBox::Question, title,
                    Question(QString::fromLocal8Bit(path), context_.storage.GetContainerSize()))
        != QMessageBox::Yes)
        return;
    dialogs.inform(context_.window, QMessageBox::Information, title,
                   QStringLiteral("Cloud Upload could take Time.\nPlease be patient."));
    auto* worker = new UploadDataThread(path, &context_.storage);
    connect(worker, &UploadDataThread::UpdateData, this, [this](const QString& line) { context_.log(line); });
    connect(worker, &UploadDataThread::Failed, this, [this](const QString& outcome) {
        context_.dialogs().inform(context_.window, QMessageBox::Warning, QStringLiteral("Cloud Evaluation"), outcome);
    });
    // worker_ is a QPointer: once the thread object is deleted it reads null, and isUploading
    // turns false.
    worker_ = worker;
    context_.start(worker);
    context_.log(QStringLiteral("Starting Data Upload ..."));
}
