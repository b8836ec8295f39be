#include "UploadDataThread.h"

#include "AnalysisUpload.h"
#include "EngineTask.h"
#include "WorkerGuard.h"

UploadDataThread::UploadDataThread(const QByteArray& path, orvane::BackupStorage* storage)
    : path_(path), storage_(storage)
{
}

void UploadDataThread::run()
{
    orvane::app::RunGuarded(QStringLiteral("The upload"), [this] { upload(); },
                            [this](const QString& line) { emit UpdateData(line); });
}

// The facade sets the task state 5 for the upload itself; the steps around it
// set none and are not stopped (the stop command acts on state 5 only).
void UploadDataThread::upload()
{
    auto log = [this](const std::string& line) { emit UpdateData(QString::fromLocal8Bit(line.data(), int(line.size()))); };
    orvane::EngineTask task(storage_->TaskControl(), log);
    orvane::upload::AnalysisUpload upload(*storage_, orvane::upload::UploadSettings::FromEnvironment());
    const orvane::upload::UploadResult result = upload.Run(path_.toStdString(), task.Context());
    log(orvane::upload::OutcomeLine(result));
    if (!result.unregisterProblem.empty())
        log("Warning: " + result.unregisterProblem + ".");
}
