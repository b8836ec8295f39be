/*
 * Decides whether a URL may be used for the analysis service or for the file server. CheckAddress
 * parses the URL with libcurl's URL parser and reads the scheme and host through urlPart. It
 * refuses an address that carries a login, then matches the scheme against the use: the TLS scheme
 * passes for any host, and the plain one passes only for a loopback host, or, for the file server,
 * with requireTls set. Each refusal goes through refused, which keeps whatever scheme and host
 * were already read and fills in the problem.
 */
#include "ServiceAddress.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <strings.h>

namespace orvane::upload {

namespace {

// One part of a URL as libcurl's parser sees it (the transfer reads the URL
// the same way); "" when absent.
std::string urlPart(CURLU* parsed, CURLUPart part)
{
    char* text = nullptr;
    // curl_url_get allocates the text, which curl_free releases afterwards; a failed call or an
    // absent part gives "".
    if (curl_url_get(parsed, part, &text, 0) != CURLUE_OK || !text)
        return {};
    std::string value(text);
    curl_free(text);
    return value;
}

// The scheme and host already filled in stay in the result, so the caller can still show them next
// to the problem.
AddressCheck refused(AddressCheck check, const std::string& why)
{
    check.allowed = false;
    check.problem = why;
    return check;
}

} // namespace

bool IsLoopbackHost(const std::string& host)
{
    if (strcasecmp(host.c_str(), "localhost") == 0)
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    // libcurl hands over an IPv6 host with its brackets, as in "[::1]", and inet_pton rejects
    // them.
    std::string bare = host;
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    in6_addr v6{};
    return inet_pton(AF_INET6, bare.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

AddressCheck CheckAddress(const std::string& url, AddressUse use)
{
    AddressCheck check;
    CURLU* parsed = curl_url();
    if (!parsed)
        return refused(check, "out of memory");
    const bool parses = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    if (parses) {
        check.scheme = urlPart(parsed, CURLUPART_SCHEME);
        check.host = urlPart(parsed, CURLUPART_HOST);
    }
    // A name or password in the address would show wherever the address is shown.
    const bool carriesLogin = parses && (!urlPart(parsed, CURLUPART_USER).empty()
                                         || !urlPart(parsed, CURLUPART_PASSWORD).empty());
    // The parser is freed only after every part has been read; the parts are held as std::string
    // copies.
    curl_url_cleanup(parsed);
    if (!parses || check.host.empty())
        return refused(check, "\"" + url + "\" is not an address");
    if (carriesLogin)
        return refused(check, "the address of " + check.host + " carries a user name or password; leave them out");

    const bool loopback = IsLoopbackHost(check.host);
    const bool service = use == AddressUse::Service;
    if (check.scheme == (service ? "https" : "ftps")) {
        check.allowed = true;
    } else if (check.scheme == (service ? "http" : "ftp")) {
        check.allowed = true;
        if (!loopback) {
            if (service)
                return refused(check, "http://" + check.host + " would send the service's answer in plain text;"
                                      " use https:// (plain http is taken for this computer only)");
            check.requireTls = true;
        }
    } else {
        // Any other scheme is refused, including ftps for the service and https for the file
        // server.
        return refused(check, "\"" + check.scheme + "\" is not a scheme for the "
                                  + (service ? "analysis service (https)" : "file server (ftps or ftp)"));
    }
    return check;
}

} // namespace orvane::upload
