/*
 * Builds the upload addresses. FromEnvironment replaces each default base with its environment
 * variable, and ServiceScript and RemoteFile join a name below the service or file-server base.
 */
#include "UploadSettings.h"

#include <cstdlib>

namespace orvane::upload {

namespace {

std::string environmentOr(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return value && *value ? std::string(value) : std::string(fallback);
}

// The base address names a folder: what follows it is a name inside it.
std::string below(const std::string& base, const std::string& name)
{
    return !base.empty() && base.back() == '/' ? base + name : base + "/" + name;
}

} // namespace

UploadSettings UploadSettings::FromEnvironment()
{
    UploadSettings settings;
    settings.serviceUrl = environmentOr("ORVANE_SERVICE_URL", kDefaultServiceUrl);
    settings.ftpUrl = environmentOr("ORVANE_FTP_URL", kDefaultFtpUrl);
    return settings;
}

std::string UploadSettings::ServiceScript(const std::string& name) const
{
    return below(serviceUrl, name);
}

std::string UploadSettings::RemoteFile(const std::string& name) const
{
    return below(ftpUrl, name);
}

} // namespace orvane::upload
