// Which addresses the upload may use: TLS anywhere, plain text to this
// computer only, and ftp:// beyond it only with TLS demanded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServiceAddress.h"
#include "UploadSettings.h"

using orvane::upload::AddressUse;
using orvane::upload::CheckAddress;
using orvane::upload::IsLoopbackHost;
using orvane::upload::UploadSettings;

namespace {

struct AddressCase {
    const char* url;
    AddressUse use;
    bool allowed;
    bool requireTls;
};

TEST(ServiceAddress, AllowsTlsAnywhereAndPlainTextToThisComputerOnly)
{
    const std::vector<AddressCase> cases = {
        {"https://orvane.example.org/service/", AddressUse::Service, true, false},
        {"http://127.0.0.1:8080/service/", AddressUse::Service, true, false},
        {"http://127.200.3.4/service/", AddressUse::Service, true, false},
        {"http://localhost:81/service/", AddressUse::Service, true, false},
        {"http://LocalHost/service/", AddressUse::Service, true, false},
        {"http://[::1]:8080/service/", AddressUse::Service, true, false},
        {"http://orvane.example.org/service/", AddressUse::Service, false, false},
        {"http://10.0.0.1/service/", AddressUse::Service, false, false},
        {"http://127.0.0.1.example.org/service/", AddressUse::Service, false, false},
        {"http://localhost.example.org/service/", AddressUse::Service, false, false},
        {"http://[::ffff:127.0.0.1]/service/", AddressUse::Service, false, false},
        {"http://user:pass@127.0.0.1/service/", AddressUse::Service, false, false},
        {"https://user@orvane.example.org/service/", AddressUse::Service, false, false},
        {"ftp://127.0.0.1/", AddressUse::Service, false, false},
        {"orvane.example.org/service/", AddressUse::Service, false, false},
        {"", AddressUse::Service, false, false},
        {"ftps://orvane.example.org/", AddressUse::FileServer, true, false},
        {"ftp://127.0.0.1:2121/", AddressUse::FileServer, true, false},
        {"ftp://files.example.org/", AddressUse::FileServer, true, true},
        {"ftp://[::1]/", AddressUse::FileServer, true, false},
        {"https://orvane.example.org/", AddressUse::FileServer, false, false},
        {"sftp://files.example.org/", AddressUse::FileServer, false, false},
    };
    for (const AddressCase& c : cases) {
        const auto check = CheckAddress(c.url, c.use);
        EXPECT_EQ(check.allowed, c.allowed) << c.url << ": " << check.problem;
        EXPECT_EQ(check.allowed && check.requireTls, c.requireTls) << c.url;
        if (!check.allowed) {
            EXPECT_FALSE(check.problem.empty()) << c.url;
        }
    }
}

TEST(ServiceAddress, RefusalOfPlainTextNamesTheHostAndTheRemedy)
{
    const auto check = CheckAddress("http://orvane.example.org/service/", AddressUse::Service);
    ASSERT_FALSE(check.allowed);
    EXPECT_NE(check.problem.find("orvane.example.org"), std::string::npos) << check.problem;
    EXPECT_NE(check.problem.find("https://"), std::string::npos) << check.problem;
}

TEST(ServiceAddress, LoopbackHosts)
{
    for (const char* host : {"127.0.0.1", "127.255.255.254", "localhost", "::1", "[::1]"})
        EXPECT_TRUE(IsLoopbackHost(host)) << host;
    for (const char* host : {"128.0.0.1", "126.0.0.1", "127.0.0", "127.0.0.1.", "localhost.", "::2", "[::ffff:127.0.0.1]",
                             "0.0.0.0", ""})
        EXPECT_FALSE(IsLoopbackHost(host)) << host;
}

TEST(UploadSettings, DefaultsUseTlsAndTheEnvironmentOverridesThem)
{
    ::unsetenv("ORVANE_SERVICE_URL");
    ::setenv("ORVANE_FTP_URL", "", 1);
    const UploadSettings defaults = UploadSettings::FromEnvironment();
    EXPECT_TRUE(CheckAddress(defaults.serviceUrl, AddressUse::Service).allowed);
    EXPECT_TRUE(CheckAddress(defaults.ftpUrl, AddressUse::FileServer).allowed);
    EXPECT_FALSE(CheckAddress(defaults.ftpUrl, AddressUse::FileServer).requireTls) << "ftps: TLS from the start";
    EXPECT_EQ(defaults.ServiceScript("register.php").rfind("/service/register.php"),
              defaults.ServiceScript("register.php").size() - std::string("/service/register.php").size());

    ::setenv("ORVANE_SERVICE_URL", "http://127.0.0.1:9/service", 1);
    ::setenv("ORVANE_FTP_URL", "ftp://127.0.0.1:21/incoming/", 1);
    const UploadSettings set = UploadSettings::FromEnvironment();
    EXPECT_EQ(set.ServiceScript("register.php"), "http://127.0.0.1:9/service/register.php");
    EXPECT_EQ(set.RemoteFile("ABCD"), "ftp://127.0.0.1:21/incoming/ABCD");
    ::unsetenv("ORVANE_SERVICE_URL");
    ::unsetenv("ORVANE_FTP_URL");
}

} // namespace
