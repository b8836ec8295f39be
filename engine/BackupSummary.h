#pragma once
// What a container says about itself in its summary.xml: the backup (job) it
// belongs to, its restore point's number, type and time, the file the
// product wrote it as, and the machine whose files it holds. Times are UTC,
// shown as "2024-09-16 13:49:08" (the summary writes "09/16/2024 13:49:08").

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

struct BackupSummary {
    enum class PointType { Full, Increment, Other };

    std::string backupId;
    std::string jobName;
    std::string backupCreatedUtc;
    std::string encryptionState;       // the Backup's EncryptionState, "0" for none
    std::string pointId;
    uint64_t pointNumber = 0;
    PointType pointType = PointType::Other;
    std::string pointTypeText;         // as written: "0" full, "1" increment
    std::string pointCreatedUtc;
    std::string storageId;
    std::string storageFilePath;       // where the product first wrote the file: its folder means nothing here
    bool partialIncrement = false;
    std::string objectId;              // the machine
    std::string machineName;
    std::string operatingSystem;
    std::string insideDir;             // the container's folder holding the machine's files

    // Parses the summary's text; false with `error` when it is not one (no
    // Backup Id, no point number or type, or XML that cannot be read).
    static bool Parse(std::string_view text, BackupSummary& summary, std::string& error);

    // "full", "increment", or "type N".
    std::string PointTypeWord() const;
    // The word with " (partial)" after it for a partial increment, as listings show it.
    std::string PointTypeText() const;
    // "2024-09-16 13:49:08" from "09/16/2024 13:49:08"; other text as it is.
    static std::string UtcTime(const std::string& written);
    // The name after the last slash or backslash of a path the product wrote.
    static std::string FileNameOf(const std::string& path);
};

} // namespace orvane
