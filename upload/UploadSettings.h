#pragma once
// Where the remote analysis upload goes: the service's base address (the
// folder of its three scripts, ending in "service/") and the file server the
// backup is sent to. Both have defaults and are changed without rebuilding
// through the environment: ORVANE_SERVICE_URL and ORVANE_FTP_URL.

#include <string>

namespace orvane::upload {

struct UploadSettings {
    static constexpr const char* kDefaultServiceUrl = "https://orvane.example.org/service/";
    static constexpr const char* kDefaultFtpUrl = "ftps://orvane.example.org/";

    std::string serviceUrl = kDefaultServiceUrl;
    std::string ftpUrl = kDefaultFtpUrl;

    // The defaults, each replaced by its environment variable when that is set
    // and not empty.
    static UploadSettings FromEnvironment();

    // The script `name` ("register.php") below the service's base address.
    std::string ServiceScript(const std::string& name) const;
    // The remote file `name` on the file server.
    std::string RemoteFile(const std::string& name) const;
};

} // namespace orvane::upload
