#pragma once
// Which addresses the upload may use. The service hands out a password, so
// nothing travels in plain text beyond this computer: https:// and ftps://
// anywhere; ftp:// to another host only when the server switches to TLS
// (AUTH TLS) before logging in; http:// and plain ftp:// only to a loopback
// host (127.0.0.0/8, ::1, localhost), where tests and local relays live.

#include <string>

namespace orvane::upload {

enum class AddressUse { Service, FileServer };

struct AddressCheck {
    bool allowed = false;
    // ftp:// to another host: the transfer must demand TLS.
    bool requireTls = false;
    std::string scheme;
    std::string host;
    std::string problem;   // why it is refused
};

AddressCheck CheckAddress(const std::string& url, AddressUse use);
// 127.0.0.0/8 in dotted form, ::1 (bracketed or not), or "localhost".
bool IsLoopbackHost(const std::string& host);

} // namespace orvane::upload
