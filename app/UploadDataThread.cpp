#include "UploadDataThread.h"

#include "AnalysisUpload.h"

UploadDataThread::UploadDataThread(const QByteArray& path, orvane::BackupStorage* storage)
    : TaskThread(orvane::Task::Stage::Uploading, QStringLiteral("The upload")), path_(path), storage_(storage)
{
}

void UploadDataThread::work()
{
    auto log = [this](const std::string& line) { emit UpdateData(QString::fromLocal8Bit(line.data(), int(line.size()))); };
    ownTask().Context().line = log;
    orvane::upload::AnalysisUpload upload(*storage_, orvane::upload::UploadSettings::FromEnvironment());
    const orvane::upload::UploadResult result = upload.Run(path_.toStdString(), ownTask().Context());
    log(orvane::upload::OutcomeLine(result));
    if (!result.unregisterProblem.empty())
        log("Warning: " + result.unregisterProblem + ".");
}
