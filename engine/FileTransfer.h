#pragma once
// The sending of a local file to a remote server, as the facade runs it for an
// upload. The facade keeps the transfer that runs so that the stop command
// can end it from the window's thread; the implementation (upload/) counts
// the bytes it hands over in the facade's counter.

#include <string>

namespace orvane {

class FileTransfer {
public:
    virtual ~FileTransfer() = default;

    // Sends the file at `localPath` to `url`, logging in as `user`: 0 when the
    // server took all of it, otherwise the transfer's error code.
    virtual int uploadFile(const std::string& url, const std::string& localPath, const std::string& user,
                           const std::string& password) = 0;
    // Ends the transfer in progress at its next step, or the next one to start.
    // Safe from any thread.
    virtual void abortTransfer() = 0;
};

} // namespace orvane
