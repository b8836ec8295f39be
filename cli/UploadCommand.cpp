// orvane-cli upload: submits a backup to the remote analysis service
// (register, upload by FTP under the digest of the file's start, unregister),
// with a progress line while the file is sent. Ctrl-C stops it.

#include <iostream>

#include "AnalysisUpload.h"
#include "Commands.h"
#include "Interrupt.h"
#include "Progress.h"

namespace orvane::cli {

int RunUpload(const GlobalOptions& options, const std::string& backup)
{
    InterruptStopsCommand interrupts;
    BackupStorage storage;
    storage.SetWorkRoot(options.workDir);
    upload::UploadResult result;
    {
        ProgressLine progress("upload");
        TaskContext task = progress.Task(options.trace);
        task.stopRequested = [] { return InterruptStopsCommand::StopAsked(); };
        upload::AnalysisUpload upload(storage, upload::UploadSettings::FromEnvironment());
        result = upload.Run(backup, task);
    }
    if (!result.unregisterProblem.empty())
        PrintError("warning: " + backup + ": " + result.unregisterProblem);
    switch (result.outcome) {
    case upload::UploadResult::Uploaded:
        std::cout << "Uploaded " << backup << " (" << result.bytesSent << " bytes) as " << result.digest << "\n";
        return kExitOk;
    case upload::UploadResult::Stopped:
        PrintError(backup + ": " + result.reason);
        return kExitStopped;
    case upload::UploadResult::Failed:
        break;
    }
    PrintError(backup + ": " + result.reason);
    return kExitFailure;
}

} // namespace orvane::cli
