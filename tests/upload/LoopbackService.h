#pragma once
// The analysis service stand-in (analysis_service.py) for a test: an HTTP
// server and, when asked, an FTP server on 127.0.0.1, on ports the system
// picks, started here and stopped when the object goes. The FTP user is the
// login the HTTP server hands out; every request, login and stored file is
// an event the test can read in order.

#include <cstdint>
#include <string>
#include <vector>

#include "TempDir.h"

namespace orvane::testing {

struct ServiceOptions {
    bool ftp = true;
    int ftpBytesPerSecond = 0;         // 0: as fast as it goes
    std::string answer;                // register.php's answer instead of the login, when not empty
    int credentialsStatus = 200;       // HTTP status of register.php
    std::string tlsCertificate;        // HTTPS with this PEM file (certificate and key), when not empty
};

class LoopbackService {
public:
    LoopbackService() = default;
    ~LoopbackService();
    LoopbackService(const LoopbackService&) = delete;
    LoopbackService& operator=(const LoopbackService&) = delete;

    // A Python 3 that can run the stand-in (with pyftpdlib when `ftp`), or ""
    // with `whyNot` saying what is missing.
    static std::string Python(bool ftp, std::string& whyNot);

    // False, with `whyNot`, when the servers did not come up within 20 seconds.
    bool Start(const ServiceOptions& options, std::string& whyNot);
    void Stop();

    std::string ServiceUrl() const
    {
        return (https_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(httpPort_) + "/service/";
    }
    std::string FtpUrl() const { return "ftp://127.0.0.1:" + std::to_string(ftpPort_) + "/"; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    const std::string& Hash() const { return hash_; }
    // Where uploads land.
    std::string FtpFile(const std::string& name) const { return scratch_.file("ftp/" + name); }

    // The events so far, in the order they happened ("GET /service/register.php",
    // "LOGIN u1a2b", "STORED NAME SIZE" ...).
    std::vector<std::string> Events() const;
    // Where `event` stands among them, or -1. The FTP server may notice an
    // ended upload after a request that came later: order only what the
    // client waits for.
    int EventIndex(const std::string& event) const;

private:
    bool readPorts(std::string& whyNot);

    TempDir scratch_;
    int pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool https_ = false;
    int httpPort_ = 0;
    int ftpPort_ = 0;
    std::string user_, password_, hash_;
};

// A free loopback port nothing listens on (bound and let go again).
int UnusedLoopbackPort();
// md5sum's digest of the first `bytes` of a file, in upper case; "" without md5sum.
std::string Md5sumOfStart(const std::string& path, uint64_t bytes);

} // namespace orvane::testing

// In a test body: skips when no Python can run the stand-in (the message says
// what to install) and fails when it is there but the servers do not start.
#define START_SERVICE_OR_SKIP(service, options)                                                          \
    do {                                                                                                 \
        std::string whyNot;                                                                              \
        if (orvane::testing::LoopbackService::Python((options).ftp, whyNot).empty())                     \
            GTEST_SKIP() << whyNot;                                                                      \
        ASSERT_TRUE((service).Start((options), whyNot)) << whyNot;                                       \
    } while (0)

namespace orvane::testing {

} // namespace orvane::testing
