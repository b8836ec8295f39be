/*
 * Runs AnalysisUpload for the open backup as a TaskThread in stage Uploading. Its lines reach the
 * window through UpdateData. The task's context gives the upload its progress and stop flag.
 */
#include "UploadDataThread.h"

#include "AnalysisUpload.h"

UploadDataThread::UploadDataThread(const QByteArray& path, orvane::BackupStorage* storage)
    : TaskThread(orvane::Task::Stage::Uploading, QStringLiteral("The upload")), path_(path), storage_(storage)
{
}

void UploadDataThread::work()
{
    auto log = [this](const std::string& line) { emit UpdateData(QString::fromLocal8Bit(line.data(), int(line.size()))); };
    // Lines written through the task's context by the upload reach the log through the same
    // signal.
    ownTask().Context().line = log;
    orvane::upload::AnalysisUpload upload(*storage_, orvane::upload::UploadSettings::FromEnvironment());
    const orvane::upload::UploadResult result = upload.Run(path_.toStdString(), ownTask().Context());
    const std::string outcome = orvane::upload::OutcomeLine(result);
    log(outcome);
    if (!result.unregisterProblem.empty())
        log("Warning: " + result.unregisterProblem + ".");
    // An upload that never reached the file server set no status of its own.
    if (result.outcome != orvane::upload::UploadResult::Uploaded) {
        ownTask().SetStatus(outcome);
        // Only a Failed outcome emits Failed. Other outcomes that are not Uploaded just set the
        // status line.
        if (result.outcome == orvane::upload::UploadResult::Failed)
            emit Failed(QString::fromLocal8Bit(outcome.data(), int(outcome.size())));
    }
}
