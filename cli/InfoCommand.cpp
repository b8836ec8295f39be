#include <iostream>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "CompressionCounts.h"
#include "Formatting.h"

namespace orvane::cli {

namespace {

// Encrypted metadata is not walked: its counts are unknown, not zero.
const char* const kNotReadEncrypted = "not read (the metadata is encrypted)";

std::string blockstoreCountText(CliSession& session)
{
    const ContainerEngine& engine = session.Storage().Engine();
    return engine.MetadataEncrypted() ? kNotReadEncrypted : std::to_string(engine.BlockstoreCount());
}

CompressionCounts blockstoreCompression(CliSession& session)
{
    BlockRecordList records;
    session.Storage().LoadBlockstoreCache(format::kStorageBlockstoreVariant, &records);
    return CompressionCounts::Of(records);
}

nlohmann::json infoJson(CliSession& session, bool opened)
{
    const ContainerEngine& engine = session.Storage().Engine();
    nlohmann::json out;
    out["path"] = session.Path();
    out["log"] = session.Log();
    out["opened"] = opened;
    if (!opened)
        return out;
    // Opened through the rebuild of a finished scan: the header and slot below are what the damaged file says.
    out["rebuilt"] = session.Rebuilt();
    out["virtualRoot"] = session.VirtualRoot();
    out["containerSize"] = session.Storage().GetContainerSize();
    out["header"] = {{"formatVersion", engine.FormatVersion()},
                     {"snapshotFormat", engine.SnapshotFormat()},
                     {"blockSize", engine.HeaderBlockSize()},
                     {"blockSizePlausible", engine.PlausibleHeaderBlockSize()},
                     {"clusterAlign", engine.ClusterAlign()}};
    out["blockSizeUsed"] = engine.BlockSize();
    out["encrypted"] = engine.Encrypted();
    out["metadataEncrypted"] = engine.MetadataEncrypted();
    out["slotChoice"] = engine.Slots().Choice();
    out["primarySlot"] = {{"checksum", engine.SlotChecksum()},
                          {"checksumMatches", engine.SlotChecksumResult() == 0},
                          {"checksumKind", ChecksumKindName(engine.Slots().slot(engine.Slots().current()).checksumKind)},
                          {"containerSize", engine.SlotContainerSize()},
                          {"bankCapacity", engine.BankCapacity()},
                          {"rootFolder", PageRefText({engine.RootFolderPage(), engine.RootFolderBank()})},
                          {"blockstore", PageRefText(engine.BlockstoreRef())}};
    out["slots"] = SlotsJson(engine.Slots());
    out["bankCount"] = engine.BankCount();
    out["blockstoreCount"] = engine.BlockstoreCount();
    nlohmann::json kinds = nlohmann::json::array();
    const CompressionCounts compression = blockstoreCompression(session);
    for (const auto& [kind, count] : compression.ByKind())
        kinds.push_back({{"kind", kind}, {"name", CompressionCounts::KindName(kind)}, {"blocks", count}});
    out["compression"] = kinds;
    out["blocksPastEnd"] = session.Storage().CountBlocksPastEnd();
    out["rootEntries"] = session.Result().entryCount;
    out["rootEntriesFound"] = session.Result().entriesFound;
    out["workFolder"] = engine.WorkFolder();
    return out;
}

void printInfo(CliSession& session)
{
    const ContainerEngine& engine = session.Storage().Engine();
    const bool slotOk = engine.SlotChecksumResult() == 0;
    const SlotInfo& used = engine.Slots().slot(engine.Slots().current());
    std::cout << "\n";
    if (engine.Encrypted())
        std::cout << kEncryptedBackupText << "\n"
                  << (engine.MetadataEncrypted() ? "Only the header, the slots and the bank table are stored in the clear.\n"
                                                 : "Its metadata is stored in the clear; its blocks are not.\n");
    if (session.Rebuilt())
        std::cout << "Metadata:              rebuilt from the finished scan"
                  << (session.VirtualRoot() ? " (no root folder: the root lists lost files)" : "") << "\n";
    std::cout
              << "Format version:        " << engine.FormatVersion() << "\n"
              << "Snapshot format:       " << engine.SnapshotFormat() << "\n"
              << "Block size:            " << engine.HeaderBlockSize()
              << (engine.PlausibleHeaderBlockSize() ? std::string()
                                                    : " (implausible; blocks are read as " + std::to_string(engine.BlockSize()) + ")")
              << "\n"
              << "Cluster align:         " << engine.ClusterAlign() << "\n"
              << "Container size:        " << session.Storage().GetContainerSize() << " (slot says "
              << engine.SlotContainerSize() << ")\n"
              << "Primary slot checksum: " << Hex32(engine.SlotChecksum()) << " " << ChecksumKindName(used.checksumKind)
              << (slotOk ? " matches" : " does not match") << "\n"
              << SlotsLine(engine.Slots()) << "\n"
              << (engine.Slots().Choice().empty() ? std::string() : "Slot choice:           " + engine.Slots().Choice() + "\n")
              << "Bank count:            " << engine.BankCount() << "\n"
              << "Blockstore count:      " << blockstoreCountText(session) << "\n"
              << "Compression:           "
              << (engine.MetadataEncrypted() ? kNotReadEncrypted : blockstoreCompression(session).Text()) << "\n"
              << "Work folder:           " << engine.WorkFolder() << "\n";
}

} // namespace

int RunInfo(const GlobalOptions& options, const std::string& backup)
{
    CliSession session(options);
    const bool opened = session.Open(backup);
    if (options.json) {
        std::cout << JsonText(infoJson(session, opened)) << std::endl;
        return opened ? kExitOk : kExitFailure;
    }
    for (const std::string& line : session.Log())
        std::cout << line << "\n";
    if (!opened)
        return kExitFailure;
    const OpeningResult& result = session.Result();
    if (result.entriesFound > uint64_t(result.entryCount))
        std::cout << (result.entriesFound - uint64_t(result.entryCount)) << " root entries not shown.\n";
    printInfo(session);
    // A container cut short: its last blocks cannot be read whole.
    if (const uint64_t past = session.Storage().CountBlocksPastEnd())
        std::cout << "Blocks past the end:   " << past << " (their stored bytes run past the end of the file)\n";
    return kExitOk;
}

} // namespace orvane::cli
