#pragma once
// Submits a backup to the remote analysis service:
//
//   1. the digest of the file's start names it (UploadDigest.h);
//   2. GET registerfile.php?hash=DIGEST&filesize=SIZE registers it;
//   3. GET register.php answers with a user, a password and a hash (ServiceLogin.h);
//   4. the file goes by FTP, logged in with that user and password, as
//      DIGEST to the file server (status line "Uploading data ...", then
//      "Completed."; progress from the bytes sent);
//   5. GET unregister.php?hash=HASH unregisters it, also after a failed or
//      stopped upload.
//
// A step that fails ends the run with a reason (only the unregistering goes
// on after a failed upload); the password is used for the login only and
// never reported. The caller's task context gets the log lines and the
// progress, and its stop check ends the run between steps and during the
// requests and the upload: the window's stop command and the command line's
// Ctrl-C both end it there.

#include <cstdint>
#include <string>

#include "BackupStorage.h"
#include "TaskContext.h"
#include "UploadSettings.h"

namespace orvane::upload {

struct UploadResult {
    enum Outcome { Uploaded, Stopped, Failed };
    Outcome outcome = Failed;
    std::string reason;              // Stopped and Failed: one line
    std::string digest;              // the name the file was registered and uploaded under
    uint64_t fileSize = 0;
    uint64_t bytesSent = 0;
    std::string unregisterProblem;   // set when the unregistering failed
};

// "Upload completed: 5000 bytes sent as 8F1C...", "Upload failed: <reason>" ...
std::string OutcomeLine(const UploadResult& result);

class AnalysisUpload {
public:
    AnalysisUpload(BackupStorage& storage, UploadSettings settings);

    UploadResult Run(const std::string& path, TaskContext& task);

private:
    bool checkAddresses(UploadResult& result) const;
    bool registerFile(const std::string& path, UploadResult& result, TaskContext& task);
    void sendFile(const std::string& path, const std::string& user, const std::string& password,
                  UploadResult& result, TaskContext& task);
    void unregister(const std::string& hash, UploadResult& result, TaskContext& task);
    bool openInFacade(const std::string& path, UploadResult& result);

    BackupStorage& storage_;
    UploadSettings settings_;
};

} // namespace orvane::upload
