#include "CloudUploadController.h"

#include "UploadDataThread.h"
#include "WindowDialogs.h"

namespace {

const char* const kTitle = "File Cloud Upload Service";

} // namespace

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
    if (dialogs.ask(nullptr, QMessageBox::Question, title, QStringLiteral("Submit Corrupted file for remote Analisys ?"))
        != QMessageBox::Yes)
        return;
    dialogs.inform(context_.window, QMessageBox::Information, title,
                   QStringLiteral("Cloud Upload could take Time.\nPlease be patient."));
    auto* worker = new UploadDataThread(path, &context_.storage);
    connect(worker, &UploadDataThread::UpdateData, this, [this](const QString& line) { context_.log(line); });
    worker_ = worker;
    context_.start(worker);
    context_.log(QStringLiteral("Starting Data Upload ..."));
}
