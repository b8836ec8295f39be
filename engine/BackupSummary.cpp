/*
 * Turns a container's summary.xml into a BackupSummary: Parse reads the tags once in order and
 * keeps the first Backup, Point and OIB tags and the first Storage tag with an Id, while the
 * helpers check the point number, reorder written times and find the operating system inside the
 * machine's AuxData text.
 */
#include "BackupSummary.h"

#include <cctype>

#include "XmlAttributeReader.h"

namespace orvane {

namespace {

// "2.0000000000" and "2": the point's number; false for anything else.
bool parseNumber(const std::string& text, uint64_t& number)
{
    // Only digits before the point make the number, and only zeros may follow it, so
    // "2.0000000000" and "2." give 2 while "2.5" and ".5" give false.
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    // Eighteen digits always stay below 2^64, so the stoull below can neither overflow nor throw.
    if (whole.empty() || whole.size() > 18)
        return false;
    for (char c : whole)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    if (dot != std::string::npos)
        for (size_t i = dot + 1; i < text.size(); ++i)
            if (text[i] != '0')
                return false;
    number = std::stoull(whole);
    return true;
}

// The text of the first <name>...</name> in `xml`, decoded; "" when none.
std::string elementText(const std::string& xml, const std::string& name)
{
    // The first pair wins, and the close tag is searched for only after the open one; a missing
    // close gives "" just like a missing open.
    const std::string open = "<" + name + ">", close = "</" + name + ">";
    const size_t first = xml.find(open);
    if (first == std::string::npos)
        return {};
    const size_t start = first + open.size();
    const size_t end = xml.find(close, start);
    if (end == std::string::npos)
        return {};
    return XmlAttributeReader::Decode(std::string_view(xml).substr(start, end - start));
}

// The operating system the machine's auxiliary data names: its OsName, else
// the type of its <os> tag.
std::string operatingSystemOf(const std::string& auxData)
{
    std::string name = elementText(auxData, "OsName");
    if (!name.empty())
        return name;
    // AuxData is XML text of its own, read with a second reader; the first <os> tag decides even
    // when its type is empty.
    XmlAttributeReader aux(auxData);
    XmlTag tag;
    while (aux.Next(tag))
        if (tag.name == "os")
            return tag.Get("type");
    return {};
}

} // namespace

std::string BackupSummary::UtcTime(const std::string& written)
{
    // MM/DD/YYYY hh:mm:ss
    if (written.size() != 19 || written[2] != '/' || written[5] != '/' || written[10] != ' ')
        return written;
    // Only the length and the three separators are checked: "09/16/2024 13:49:08" gives "2024" +
    // "-09" + "-16" + " 13:49:08", and the time keeps its leading space.
    return written.substr(6, 4) + "-" + written.substr(0, 2) + "-" + written.substr(3, 2) + written.substr(10);
}

std::string BackupSummary::FileNameOf(const std::string& path)
{
    const size_t last = path.find_last_of("/\\");
    // Either separator ends a folder name, and a path that ends in one gives "".
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::string BackupSummary::PointTypeText() const
{
    return PointTypeWord() + (partialIncrement ? " (partial)" : "");
}

std::string BackupSummary::PointTypeWord() const
{
    switch (pointType) {
    case PointType::Full:
        return "full";
    case PointType::Increment:
        return "increment";
    default:
        return "type " + pointTypeText;
    }
}

bool BackupSummary::Parse(std::string_view text, BackupSummary& summary, std::string& error)
{
    // Reset first so that no field from an earlier parse survives a failure or a missing tag.
    summary = {};
    XmlAttributeReader reader(text);
    XmlTag tag;
    bool sawBackup = false, sawPoint = false, sawObject = false;
    while (reader.Next(tag)) {
        if (tag.name == "Backup" && !sawBackup) {
            sawBackup = true;
            summary.backupId = tag.Get("Id");
            summary.jobName = tag.Get("JobName");
            summary.backupCreatedUtc = UtcTime(tag.Get("CreationTimeUtc"));
            summary.encryptionState = tag.Get("EncryptionState");
        } else if (tag.name == "Point" && !sawPoint) {
            sawPoint = true;
            summary.pointId = tag.Get("Id");
            // A bad number fails at once, before the rest of the XML is read.
            if (!parseNumber(tag.Get("Num"), summary.pointNumber)) {
                error = "its point number \"" + tag.Get("Num") + "\" is not a number";
                return false;
            }
            summary.pointTypeText = tag.Get("Type");
            summary.pointType = summary.pointTypeText == "0" ? PointType::Full
                : summary.pointTypeText == "1"               ? PointType::Increment
                                                             : PointType::Other;
            summary.pointCreatedUtc = UtcTime(tag.Get("CreationTimeUtc"));
            // The Point's BackupId is used only when no Backup tag has given an Id yet; a Backup
            // tag met later still overwrites it.
            if (summary.backupId.empty())
                summary.backupId = tag.Get("BackupId");
        } else if (tag.name == "Storage" && summary.storageId.empty()) {
            summary.storageId = tag.Get("Id");
            summary.storageFilePath = tag.Get("FilePath");
            summary.partialIncrement = tag.Get("PartialIncrement") == "True";
        } else if (tag.name == "OIB" && !sawObject) {
            sawObject = true;
            summary.objectId = tag.Get("ObjectId");
            summary.machineName = tag.Get("VmName");
            summary.insideDir = tag.Get("InsideDir");
            summary.operatingSystem = operatingSystemOf(tag.Get("AuxData"));
        }
    }
    // The loop also ends when the reader fails, so its Error tells a broken document from one that
    // was read to its end.
    if (!reader.Error().empty()) {
        error = "its XML cannot be read: " + reader.Error();
        return false;
    }
    if (summary.backupId.empty()) {
        error = "it names no backup (no Backup Id)";
        return false;
    }
    if (!sawPoint) {
        error = "it names no restore point (no Point)";
        return false;
    }
    return true;
}

} // namespace orvane
