/*
 * Builds the container for one backup point. WritePoint creates a ContainerBuilder and adds the
 * point's summary.xml first, through AddSummary and SummaryXml. It then stores each current file
 * either whole or as the blocks that differ from the previous point's bytes, found by
 * ChangedBlocks. PathOf puts every entry under the identity's insideDir, and escaped makes free
 * text fit inside double-quoted XML attributes and elements.
 */
#include "BackupChain.h"

#include <algorithm>

namespace orvane::testing {

namespace {

// Replaces the four characters that would break a double-quoted attribute or an element and passes
// every other character through, apostrophes included; for example "Nightly & Weekly" becomes
// "Nightly &amp; Weekly".
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

std::string BackupChain::PathOf(const ChainIdentity& identity, const std::string& name)
{
    // Joins with one slash and no checks; insideDir "X" and name "a.img" give "X/a.img".
    return identity.insideDir + "/" + name;
}

std::string BackupChain::SummaryXml(const ChainIdentity& id, const ChainPoint& point)
{
    // Both ids end in a number derived from the point number, so each point gets its own ids;
    // point 3 gives the suffix "100000000003".
    const std::string pointId = "81415093-bc9b-48dc-a0c5-" + std::to_string(100000000000 + point.number);
    const std::string storageId = "0c394447-d43a-49db-9677-" + std::to_string(200000000000 + point.number);
    // The auxiliary data is XML of its own, written escaped into one attribute.
    const std::string aux = "<COibAuxData><os platform=\"EVeeamAmd64\" type=\"EVeeamOsWindows11\" fqdn=\""
        + id.machineName + "\" /><DesktopOibAuxData OsVersion=\"10.0.22621\"><OsName>" + escaped(id.operatingSystem)
        + "</OsName></DesktopOibAuxData></COibAuxData>";
    // Type is "0" for a full and "1" for an increment, and Num carries ten zero decimals, so point
    // 2 gives "2.0000000000". The aux XML is escaped once more for its attribute, so an '&' in the
    // OS name ends up as "&amp;amp;".
    return "<OibSummary><Backup Id=\"" + id.backupId + "\" JobName=\"" + escaped(id.jobName)
        + "\" CreationTime=\"09/16/2024 16:39:13\" CreationTimeUtc=\"09/16/2024 13:39:13\" EncryptionState=\"0\" />"
        + "<Point Id=\"" + pointId + "\" LinkId=\"77f8f089-1964-484e-b20a-6e9225b4aa5f\" Num=\"" + std::to_string(point.number)
        + ".0000000000\" CreationTimeUtc=\"" + point.createdUtc + "\" Type=\"" + (point.full ? "0" : "1")
        + "\" BackupId=\"" + id.backupId + "\" />"
        + "<Storage Id=\"" + storageId + "\" BackupId=\"" + id.backupId + "\" FilePath=\"D:\\Backups\\Job\\"
        + escaped(point.fileName) + "\" BlockSize=\"KbBlockSize1024\" PartialIncrement=\""
        + (point.partialIncrement ? "True" : "False") + "\" State=\"Active\">"
        + "<OIB Id=\"e112cc0a-8233-4d0b-aaf5-f1f348fb4f58\" ObjectId=\"" + id.objectId + "\" PointId=\"" + pointId
        + "\" StorageId=\"" + storageId + "\" Type=\"2\" InsideDir=\"" + escaped(id.insideDir) + "\" CreationTimeUtc=\""
        + point.createdUtc + "\" VmName=\"" + escaped(id.machineName) + "\" AuxData=\"" + escaped(aux) + "\" />"
        + "</Storage></OibSummary>";
}

BuiltContainer BackupChain::WritePoint(const std::string& path, const BuilderOptions& options,
                                       const ChainIdentity& identity, const ChainPoint& point, const ChainFiles& now,
                                       const ChainFiles& before, const std::vector<std::string>& storedWhole)
{
    // The summary goes in before any stored file.
    ContainerBuilder builder(options);
    AddSummary(builder, identity, point);
    for (const auto& [name, bytes] : now) {
        // Only a name longer than the suffix counts as a disk, so "a.img" gets type 5 while ".img"
        // alone gets type 3.
        const uint32_t type = name.size() > 4 && name.compare(name.size() - 4, 4, ".img") == 0 ? 5 : 3;
        const auto older = before.find(name);
        // Any one of these conditions stores the file whole; when none holds, the file exists in
        // `before` and `older` points at its previous bytes.
        const bool whole = point.full || older == before.end()
            || std::find(storedWhole.begin(), storedWhole.end(), name) != storedWhole.end();
        // An increment entry records the full new size but carries only the differing blocks;
        // identical bytes give an empty block map.
        if (whole)
            builder.addFile(PathOf(identity, name), type, bytes);
        else
            builder.addIncrementFile(PathOf(identity, name), type, bytes.size(),
                                     ChangedBlocks(older->second, bytes, options.blockSize));
    }
    return builder.write(path);
}

void BackupChain::AddSummary(ContainerBuilder& builder, const ChainIdentity& identity, const ChainPoint& point)
{
    const std::string text = SummaryXml(identity, point);
    builder.addFile(PathOf(identity, "summary.xml"), 3, std::vector<uint8_t>(text.begin(), text.end()));
}

// Walks `after` in blockSize steps and keys each differing block by its index; the last block may
// be short. With blockSize 4, a 6-byte before and a 10-byte after, block 1 (bytes 4..8) and block
// 2 (bytes 8..10) always count as changed. Bytes that `after` lost are never reported.
std::map<uint64_t, std::vector<uint8_t>> BackupChain::ChangedBlocks(const std::vector<uint8_t>& before,
                                                                    const std::vector<uint8_t>& after,
                                                                    uint32_t blockSize)
{
    std::map<uint64_t, std::vector<uint8_t>> changed;
    for (uint64_t at = 0; at < after.size(); at += blockSize) {
        const uint64_t end = std::min<uint64_t>(after.size(), at + blockSize);
        // The size test runs first, so std::equal never reads past the end of `before`.
        const bool same = end <= before.size() && std::equal(after.begin() + long(at), after.begin() + long(end),
                                                             before.begin() + long(at));
        if (!same)
            changed[at / blockSize].assign(after.begin() + long(at), after.begin() + long(end));
    }
    return changed;
}

} // namespace orvane::testing
