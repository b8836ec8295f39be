#pragma once
// One transfer component over libcurl's easy interface: HTTP GETs to the
// analysis service and the FTP upload of a backup.
//
// Every easy handle lives and dies inside one call, on the calling thread.
// Another thread ends a transfer through the caller's stop check: the read,
// write and progress callbacks, which libcurl calls on the transfer's thread
// at least once a second, answer it with libcurl's abort codes, so the
// transfer ends within a second or so.
//
// Every address passes CheckAddress first (plain text only to this computer);
// certificates are verified; redirects are followed to https:// only.

#include <atomic>
#include <cstdint>
#include <curl/system.h>
#include <functional>
#include <string>


namespace orvane::upload {

struct AddressCheck;

class CurlTransfer {
public:
    // What a caller lets the transfer report to and ask.
    struct Watch {
        std::atomic<uint64_t>* bytesSent = nullptr;   // the upload adds each piece it hands over
        std::function<bool()> stopRequested;          // ends the transfer when it answers true
        std::function<void()> progressed;             // after each piece handed over
    };

    // At most this many bytes of an answer are kept, one less than the
    // service's answer buffer; a longer answer fails the request.
    static constexpr size_t kAnswerLimit = 99999;

    CurlTransfer();
    explicit CurlTransfer(Watch watch);
    ~CurlTransfer() = default;
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // HTTP GET of `url`; the answer in `response`. 0 or a libcurl result code
    // (an HTTP status of 400 or more is a failure too).
    int fetchUrl(const std::string& url, std::string& response);
    // FTP upload of `localPath` to `url`: 0 or a libcurl result code, 26
    // (CURLE_READ_ERROR) when the local file cannot be opened.
    int uploadFile(const std::string& url, const std::string& localPath, const std::string& user,
                   const std::string& password);

    // The last transfer ended because of the stop check.
    bool stopped() const { return stopped_; }
    // One line on why the last transfer failed; never holds a password.
    const std::string& errorText() const { return errorText_; }

private:
    struct AnswerSink;
    struct UploadSource;

    static size_t onAnswerBytes(char* data, size_t size, size_t count, void* sink);
    static size_t onUploadBytes(char* buffer, size_t size, size_t count, void* source);
    static int onProgress(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    // True when a callback should end the transfer; remembers that it did.
    bool shouldEnd();
    void start();
    void prepare(void* handle, const AddressCheck& address, char* errorBuffer);
    int refuse(const std::string& why);
    int finish(int code, const char* detail);

    Watch watch_;
    bool stopped_ = false;
    std::string errorText_;
};

} // namespace orvane::upload
