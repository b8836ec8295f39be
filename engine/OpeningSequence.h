#pragma once
// The opening sequence of a container: open, parse, report the counts, list the
// root folder. The window's worker and the command line run the same steps and
// differ only in how they present the reports.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BackupStorage.h"
#include "DirItemRecord.h"

namespace orvane {

// What every reader of an encrypted backup says.
inline constexpr const char* kEncryptedBackupText =
    "This backup is encrypted: Orvane cannot read its data without decrypting it";

// Why a container could not be opened, from the least to the most of it found.
enum class OpeningFailure { None, CannotOpen, Empty, NotAContainer, SlotsDamaged };

struct OpeningReport {
    std::function<void(const std::string&)> line;                  // one log line
    std::function<void()> volumeError;                             // the container cannot be used
    // Before volumeError: why, and what the user can do next.
    std::function<void(OpeningFailure, const std::string& why, const std::string& next)> failed;
    std::function<void(const std::string&)> warning;               // also a "Warning: " line
    std::function<void()> slotsTableReady;
    std::function<void()> storageTableReady;
    std::function<void(const DirItemRecord&)> rootItem;    // one root entry, in order
};

enum class OpeningOutcome { Opened, CannotOpen, BadSnapshot };

struct OpeningResult {
    OpeningOutcome outcome = OpeningOutcome::CannotOpen;
    OpeningFailure failure = OpeningFailure::None;
    ReadResult opened;               // why the file could not be opened ("No such file or directory")
    std::string failureText;         // why, one sentence
    std::string nextStep;            // what the user can do about it
    uint64_t blocksPastEnd = 0;      // blockstore blocks whose bytes run past the end of a file cut short
    int entryCount = 0;              // root entries listed
    uint64_t entriesFound = 0;       // root entries the folder holds (may exceed the listing's room)
    ReadResult rootOutcome;          // the first page of the root folder the listing skipped
    // The slot says the root folder holds items, yet none could be read:
    // damage or a layout this program does not read (the log says so), not an
    // empty backup.
    bool rootUnreadable = false;
    // The backup is encrypted (kEncryptedBackupText): no block can be read. With
    // its metadata encrypted too, nothing past the bank table is read or listed.
    bool encrypted = false;
    bool metadataEncrypted = false;
    // What the container says of itself that its metadata does not bear out,
    // each also a "Warning: " line of the log.
    std::vector<std::string> warnings;
};

// The log lines go to `report.line`; the parse's status text and progress to `task`.
OpeningResult RunOpeningSequence(BackupStorage& storage, const std::string& path, const OpeningReport& report,
                                 TaskContext& task = TaskContext::Silent());

} // namespace orvane
