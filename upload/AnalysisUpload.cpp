/*
 * Submits a backup file in a fixed order: both addresses are checked, the file's start is
 * digested, the file is registered, a login is fetched, the backup is opened in the shared
 * storage, the file is sent, and the service is told to unregister it. Every step writes into one
 * UploadResult passed by reference, and Run ends at the first step that records a failure or a
 * stop, except that unregistering follows any run whose login gave a hash. The task context
 * carries log lines, status and progress, and its stop check is read between steps and inside
 * every transfer but the last.
 */
#include "AnalysisUpload.h"

#include <curl/curl.h>

#include <atomic>

#include "CurlTransfer.h"
#include "ServiceAddress.h"
#include "ServiceLogin.h"
#include "UploadDigest.h"

namespace orvane::upload {

namespace {

// Returns the same result so a caller can record the reason and return in one statement.
UploadResult& failed(UploadResult& result, const std::string& reason)
{
    result.outcome = UploadResult::Failed;
    result.reason = reason;
    return result;
}

UploadResult& stopped(UploadResult& result)
{
    result.outcome = UploadResult::Stopped;
    result.reason = "stopped before the upload was complete";
    return result;
}

// Percent-encodes text for a query string; returns an empty string when libcurl cannot encode it.
std::string urlEscaped(const std::string& text)
{
    char* escaped = curl_easy_escape(nullptr, text.c_str(), int(text.size()));
    if (!escaped)
        return {};
    std::string out(escaped);
    curl_free(escaped);
    return out;
}

// The watch keeps a reference to task, so it must not outlive it; each use here lives inside the
// call that received task.
CurlTransfer::Watch stopWatch(TaskContext& task)
{
    CurlTransfer::Watch watch;
    watch.stopRequested = [&task] { return task.StopRequested(); };
    return watch;
}

} // namespace

// For example an Uploaded result with 5000 bytes and digest D gives "Upload completed: 5000 bytes
// sent as D."; Failed falls through to the last line.
std::string OutcomeLine(const UploadResult& result)
{
    switch (result.outcome) {
    case UploadResult::Uploaded:
        return "Upload completed: " + std::to_string(result.bytesSent) + " bytes sent as " + result.digest + ".";
    case UploadResult::Stopped:
        return "Upload stopped: " + result.reason + ".";
    case UploadResult::Failed:
        break;
    }
    return "Upload failed: " + result.reason + ".";
}

AnalysisUpload::AnalysisUpload(BackupStorage& storage, UploadSettings settings)
    : storage_(storage), settings_(std::move(settings))
{
}

UploadResult AnalysisUpload::Run(const std::string& path, TaskContext& task)
{
    UploadResult result;
    if (!checkAddresses(result))
        return result;
    // Digest and size go into the result before registering, because registerFile builds its log
    // line and URL from them.
    const FileDigest digest = DigestOfFileStart(path);
    if (!digest.ok)
        return failed(result, digest.problem);
    result.digest = digest.text;
    result.fileSize = digest.fileSize;
    if (task.StopRequested())
        return stopped(result);
    if (!registerFile(path, result, task))
        return result;

    CurlTransfer request(stopWatch(task));
    std::string answer;
    task.Line("Asking the analysis service for an upload login ...");
    const int code = request.fetchUrl(settings_.ServiceScript("register.php"), answer);
    ServiceLogin login;
    std::string problem;
    // Parse runs only after a successful request; complete is false when either fails.
    const bool complete = code == CURLE_OK && login.Parse(answer, problem);
    // The answer holds the password: it goes as soon as it has been read.
    WipeSecret(answer);
    // A stop is checked before other errors, so a request ended by the stop check counts as
    // Stopped, not Failed.
    if (code != CURLE_OK && request.stopped())
        stopped(result);
    else if (code != CURLE_OK)
        failed(result, "the analysis service gave no upload login: " + request.errorText());
    else if (!complete)
        failed(result, "the analysis service's answer cannot be used: " + problem);
    else if (task.StopRequested())
        stopped(result);
    else if (openInFacade(path, result))
        sendFile(path, login.user(), login.password(), result, task);
    // Runs after every outcome above, a stop included, as long as the login gave a hash; its
    // problem never changes the outcome.
    if (!login.hash().empty())
        unregister(login.hash(), result, task);
    return result;
}

bool AnalysisUpload::checkAddresses(UploadResult& result) const
{
    // The service address is checked first, and the first refused address ends the check with its
    // problem.
    for (const auto& [url, use] : {std::pair{settings_.serviceUrl, AddressUse::Service},
                                   std::pair{settings_.ftpUrl, AddressUse::FileServer}}) {
        const AddressCheck check = CheckAddress(url, use);
        if (!check.allowed) {
            failed(result, "address refused: " + check.problem);
            return false;
        }
    }
    return true;
}

bool AnalysisUpload::registerFile(const std::string& path, UploadResult& result, TaskContext& task)
{
    task.Line("Registering " + path + " (" + std::to_string(result.fileSize) + " bytes) as " + result.digest
              + " with the analysis service ...");
    CurlTransfer request(stopWatch(task));
    std::string ignored;
    // With digest D and a 5000-byte file this asks for registerfile.php?hash=D&filesize=5000; the
    // answer's body is not used.
    const std::string url = settings_.ServiceScript("registerfile.php?hash=" + result.digest
                                                    + "&filesize=" + std::to_string(result.fileSize));
    if (request.fetchUrl(url, ignored) == CURLE_OK)
        return true;
    if (request.stopped())
        stopped(result);
    else
        failed(result, "the analysis service cannot register the file: " + request.errorText());
    return false;
}

// The facade keeps the backup open; a command line opens it here.
bool AnalysisUpload::openInFacade(const std::string& path, UploadResult& result)
{
    // An open backup is reused only when its path equals path as a string; any other open backup
    // fails the run rather than being closed.
    if (storage_.IsOpen()) {
        if (storage_.GetContainerPath() == path)
            return true;
        failed(result, "another backup is open: " + storage_.GetContainerPath());
        return false;
    }
    const ReadResult opened = storage_.Open(path);
    if (opened.ok())
        return true;
    failed(result, path + ": " + opened.what);
    return false;
}

void AnalysisUpload::sendFile(const std::string& path, const std::string& user, const std::string& password,
                              UploadResult& result, TaskContext& task)
{
    const std::string url = settings_.RemoteFile(result.digest);
    task.Line("Uploading " + path + " to " + CheckAddress(url, AddressUse::FileServer).host + " as " + result.digest
              + " ...");
    // The progress is the share of the file handed over; it stays where a stop left it.
    std::atomic<uint64_t> sent{0};
    // Truncated share of the file size: 2500 of 5000 bytes gives 50, 4999 gives 99; an empty file
    // gives 0 and counts above the size are capped at 100.
    const auto percentSent = [&sent, &result] {
        if (result.fileSize == 0)
            return 0;
        const double percent = double(sent.load()) * 100.0 / double(result.fileSize);
        return percent >= 100.0 ? 100 : int(percent);
    };
    CurlTransfer::Watch watch = stopWatch(task);
    // Points at the local counter, which outlives the transfer because both end with this call.
    watch.bytesSent = &sent;
    watch.progressed = [&task, &percentSent] { task.Progress(percentSent()); };
    CurlTransfer upload(std::move(watch));
    task.Status("Uploading data ...");
    const int code = upload.uploadFile(url, path, user, password);
    result.bytesSent = sent;
    task.Progress(percentSent());
    // A stop outranks the code, and a transfer that ended OK but sent fewer bytes than the size,
    // such as 4096 of 5000, still fails.
    if (upload.stopped())
        stopped(result);
    else if (code != CURLE_OK)
        failed(result, "the file server did not take the file: " + upload.errorText());
    else if (result.bytesSent != result.fileSize)
        failed(result, "the file server took " + std::to_string(result.bytesSent) + " of "
                           + std::to_string(result.fileSize) + " bytes");
    else
        result.outcome = UploadResult::Uploaded;
    // Only a file the server took whole is "Completed."
    task.Status(result.outcome == UploadResult::Uploaded ? "Completed." : OutcomeLine(result));
}

// Runs whatever ended the upload, a stop included: it is not stopped itself,
// and its waits are bounded by the transfer's time limits.
void AnalysisUpload::unregister(const std::string& hash, UploadResult& result, TaskContext& task)
{
    // Uses a transfer without a watch, so the stop check cannot cut it short; a failure lands only
    // in unregisterProblem and leaves the outcome as it was.
    task.Line("Unregistering the file from the analysis service ...");
    CurlTransfer request;
    std::string ignored;
    if (request.fetchUrl(settings_.ServiceScript("unregister.php?hash=" + urlEscaped(hash)), ignored) != CURLE_OK)
        result.unregisterProblem = "the analysis service cannot unregister the file: " + request.errorText();
}

} // namespace orvane::upload
