#include "CurlTransfer.h"

#include <cstdio>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>

#include "ServiceAddress.h"

namespace orvane::upload {

namespace {

const char* const kCookies = "tool=curl; fun=yes;";
const char* const kCookieFile = "cookie.dat";
const char* const kUserAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/535.11 (KHTML, like Gecko) "
                               "Chrome/17.0.963.83 Safari/535.11";
constexpr long kConnectTimeoutSeconds = 300;
// A transfer that moves less than a byte a second for this long has stalled.
constexpr long kStallSeconds = 120;
constexpr long kMaxRedirects = 5;

// Once per process and never undone: libcurl's global set-up is not safe
// while another thread has a transfer running, so it is not repeated per call.
void initialiseLibcurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

EasyHandle newHandle()
{
    initialiseLibcurl();
    return EasyHandle(curl_easy_init(), &curl_easy_cleanup);
}

} // namespace

struct CurlTransfer::AnswerSink {
    CurlTransfer* transfer;
    std::string& answer;
    bool tooLong = false;
};

struct CurlTransfer::UploadSource {
    CurlTransfer* transfer;
    std::FILE* file;
    bool readFailed = false;
};

CurlTransfer::CurlTransfer() = default;

CurlTransfer::CurlTransfer(Watch watch) : watch_(std::move(watch))
{
}

size_t CurlTransfer::onAnswerBytes(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<AnswerSink*>(user);
    if (sink->transfer->shouldEnd())
        return 0;
    const size_t length = size * count;
    if (length > kAnswerLimit - sink->answer.size()) {
        sink->tooLong = true;
        return 0;
    }
    try {
        sink->answer.append(data, length);
    } catch (...) {
        return 0;   // no memory: libcurl ends the transfer with a write error
    }
    return length;
}

size_t CurlTransfer::onUploadBytes(char* buffer, size_t size, size_t count, void* user)
{
    auto* source = static_cast<UploadSource*>(user);
    CurlTransfer* transfer = source->transfer;
    if (transfer->shouldEnd())
        return CURL_READFUNC_ABORT;
    const size_t got = std::fread(buffer, 1, size * count, source->file);
    if (got == 0 && std::ferror(source->file)) {
        source->readFailed = true;
        return CURL_READFUNC_ABORT;
    }
    if (transfer->watch_.bytesSent)
        *transfer->watch_.bytesSent += got;
    if (transfer->watch_.progressed) {
        try {
            transfer->watch_.progressed();
        } catch (...) {
            // A report that fails does not end the upload.
        }
    }
    return got;
}

int CurlTransfer::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<CurlTransfer*>(user)->shouldEnd() ? 1 : 0;
}

bool CurlTransfer::shouldEnd()
{
    if (watch_.stopRequested && watch_.stopRequested())
        stopped_ = true;
    return stopped_;
}

void CurlTransfer::start()
{
    stopped_ = false;
    errorText_.clear();
}

// What every request shares: no signals (the transfer runs on a worker
// thread), certificate checks on, bounded waits, and the progress callback
// that answers the stop check.
void CurlTransfer::prepare(void* handle, const AddressCheck& address, char* errorBuffer)
{
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, address.scheme.c_str());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
}

int CurlTransfer::refuse(const std::string& why)
{
    errorText_ = why;
    return CURLE_UNSUPPORTED_PROTOCOL;
}

int CurlTransfer::finish(int code, const char* detail)
{
    if (code == CURLE_OK)
        errorText_.clear();
    else if (stopped_)
        errorText_ = "stopped";
    else if (errorText_.empty())
        errorText_ = detail && *detail ? detail : curl_easy_strerror(CURLcode(code));
    return code;
}

int CurlTransfer::fetchUrl(const std::string& url, std::string& response)
{
    start();
    response.clear();
    // Room for the longest answer at once: an answer that holds a password is
    // never spread over buffers left behind by growing, so wiping it wipes all.
    response.reserve(kAnswerLimit);
    const AddressCheck address = CheckAddress(url, AddressUse::Service);
    if (!address.allowed)
        return refuse(address.problem);
    EasyHandle handle = newHandle();
    if (!handle)
        return finish(CURLE_FAILED_INIT, nullptr);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    AnswerSink sink{this, response};
    CURL* h = handle.get();
    prepare(h, address, errorBuffer);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_COOKIE, kCookies);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, kCookieFile);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    // A redirect never leads the answer, which holds a password, onto plain text.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlTransfer::onAnswerBytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(h);
    if (sink.tooLong)
        errorText_ = "the answer is longer than " + std::to_string(kAnswerLimit) + " bytes";
    return finish(code, errorBuffer);
}

int CurlTransfer::uploadFile(const std::string& url, const std::string& localPath, const std::string& user,
                             const std::string& password)
{
    start();
    const AddressCheck address = CheckAddress(url, AddressUse::FileServer);
    if (!address.allowed)
        return refuse(address.problem);
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(localPath.c_str(), "rb"), &std::fclose);
    struct stat st {};
    if (!file || ::fstat(::fileno(file.get()), &st) != 0) {
        errorText_ = "cannot open " + localPath;
        return CURLE_READ_ERROR;
    }
    if (watch_.bytesSent)
        *watch_.bytesSent = 0;
    EasyHandle handle = newHandle();
    if (!handle)
        return finish(CURLE_FAILED_INIT, nullptr);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    UploadSource source{this, file.get()};
    CURL* h = handle.get();
    prepare(h, address, errorBuffer);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Given apart, not as "user:password": a colon in the user name stays in it.
    curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
    // Beyond this computer, ftp:// logs in only after the server has switched to TLS.
    curl_easy_setopt(h, CURLOPT_USE_SSL, long(address.requireTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(st.st_size));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &CurlTransfer::onUploadBytes);
    curl_easy_setopt(h, CURLOPT_READDATA, &source);
    const CURLcode code = curl_easy_perform(h);
    if (source.readFailed && !stopped_)
        errorText_ = "cannot read " + localPath;
    return finish(code, errorBuffer);
}

} // namespace orvane::upload
