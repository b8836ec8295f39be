/*
 * Writes one node's timeline lines in body format. Lines uses the node's record when its timeline
 * is known. Otherwise FromListing builds the same facts from the listing entry. Lines then gives
 * one line for $FILE_NAME and one for each stream through format, with names from fullName.
 */
#include "BodyFile.h"

#include <sys/stat.h>

namespace orvane {

namespace {

// These are NTFS attribute type numbers, and they also form the middle part of the inode text, so
// $DATA shows as 128.
constexpr uint32_t kNtfsData = 0x80;
constexpr uint32_t kNtfsIndexRoot = 0x90;
constexpr uint32_t kNtfsFileName = 0x30;
// Written in the MD5 column when no digest was given.
const std::string kNoDigest = "0";

struct TypeLetter {
    uint32_t type;
    char letter;
};
constexpr TypeLetter kTypeLetters[] = {{S_IFREG, 'r'}, {S_IFDIR, 'd'}, {S_IFLNK, 'l'}, {S_IFIFO, 'p'},
                                       {S_IFCHR, 'c'}, {S_IFBLK, 'b'}, {S_IFSOCK, 's'}};

char MetaLetter(uint32_t mode)
{
    for (const TypeLetter& known : kTypeLetters)
        if ((mode & S_IFMT) == known.type)
            return known.letter;
    return '-';
}

// One of the three rwx triples; `special` (set-id or sticky) shows in the x place.
void AddTriple(std::string& text, uint32_t mode, int shift, uint32_t special, char specialLetter)
{
    text += (mode >> shift) & 4 ? 'r' : '-';
    text += (mode >> shift) & 2 ? 'w' : '-';
    const bool execute = (mode >> shift) & 1;
    // A set special bit shows its letter, lower case with execute and upper case without: mode
    // 04755 gives rws for the owner, and 01644 gives r-T for others.
    if (mode & special)
        text += execute ? specialLetter : char(specialLetter - 'a' + 'A');
    else
        text += execute ? 'x' : '-';
}

// Names as stored, but one line per node: control bytes become '^'.
std::string LineSafe(std::string name)
{
    // Only bytes below 0x20 change, so newline and tab cannot split a line; bytes of 0x80 and
    // above stay as stored.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '^';
    return name;
}

// What a reader without timeline facts has: the listing's own fields.
NodeTimeline FromListing(const NodeEntry& entry)
{
    NodeTimeline facts;
    // The listing gives no permission bits, so all nine are set; fields not assigned here keep
    // NodeTimeline's defaults.
    facts.mode = (entry.isFolder ? S_IFDIR : entry.isLink ? S_IFLNK : S_IFREG) | 0777;
    facts.times.accessed = entry.accessed;
    facts.times.modified = entry.modified;
    facts.times.created = entry.created;
    return facts;
}

std::string InodeText(uint64_t record, uint32_t type, uint16_t id)
{
    // Record 5, type 0x90 and id 3 give "5-144-3".
    return std::to_string(record) + "-" + std::to_string(type) + "-" + std::to_string(id);
}

} // namespace

std::string BodyFile::ModeText(char nameType, uint32_t mode)
{
    // nameType 'r' with mode S_IFREG | 0644 gives "r/rrw-r--r--".
    std::string text{nameType, '/', MetaLetter(mode)};
    AddTriple(text, mode, 6, S_ISUID, 's');
    AddTriple(text, mode, 3, S_ISGID, 's');
    AddTriple(text, mode, 0, S_ISVTX, 't');
    return text;
}

std::string BodyFile::fullName(const std::string& path) const
{
    const bool slash = !prefix_.empty() && prefix_.back() == '/';
    // An empty prefix gives "/docs/a.txt".
    return LineSafe(prefix_ + (slash ? "" : "/") + path);
}

std::string BodyFile::format(const Line& line, const std::string& mode, const NodeTimeline& facts) const
{
    const NodeTimes& t = *line.times;
    // A null digest and an empty digest both write "0".
    return (line.md5 && !line.md5->empty() ? *line.md5 : kNoDigest) + "|" + line.name + "|" + line.inode + "|" + mode + "|"
        + std::to_string(facts.uid) + "|" + std::to_string(facts.gid) + "|" + std::to_string(line.size) + "|"
        + std::to_string(t.accessed) + "|" + std::to_string(t.modified) + "|" + std::to_string(t.changed) + "|"
        + std::to_string(t.created);
}

std::vector<std::string> BodyFile::Lines(const std::string& path, const NodeEntry& entry, const NodeRecord* node,
                                         const std::string& md5) const
{
    const bool known = node && node->timeline.known;
    const uint64_t size = known ? node->size : entry.size;
    const NodeTimeline facts = known ? node->timeline : FromListing(entry);
    // The name type comes from the folder listing even when the mode comes from the record, so the
    // two type letters can differ.
    const char nameType = entry.isFolder ? 'd' : entry.isLink ? 'l' : 'r';
    const std::string mode = ModeText(nameType, facts.mode);
    std::string name = fullName(path);
    if (node && node->isLink && !node->linkTarget.empty())
        name += " -> " + LineSafe(node->linkTarget);

    std::vector<std::string> lines;
    if (facts.hasFileName) {
        // The $FILE_NAME line carries its own size and times, and no digest.
        Line line{name + " ($FILE_NAME)", InodeText(entry.node, kNtfsFileName, facts.fileNameId), facts.fileNameSize,
                  &facts.fileNameTimes, nullptr};
        lines.push_back(format(line, mode, facts));
    }
    if (facts.streams.empty()) {
        // Without stream facts the node gets a single line, with the bare record number as its
        // inode.
        lines.push_back(format({name, std::to_string(entry.node), size, &facts.times, &md5}, mode, facts));
        return lines;
    }
    for (const NodeStreamFacts& stream : facts.streams) {
        const bool folderIndex = stream.type == kNtfsIndexRoot && stream.name == "$I30";
        const bool ownData = stream.type == kNtfsData && stream.name.empty();
        // Only the unnamed $DATA carries the digest. An unnamed stream or a folder's $I30 index
        // keeps the bare name.
        Line line{stream.name.empty() || folderIndex ? name : name + ":" + LineSafe(stream.name),
                  InodeText(entry.node, stream.type, stream.id), stream.size, &facts.times, ownData ? &md5 : nullptr};
        lines.push_back(format(line, mode, facts));
        // A folder's named stream is named again through the folder's own "." entry.
        if (entry.isFolder && stream.type == kNtfsData && !stream.name.empty()) {
            line.name = fullName(path + "/.") + ":" + LineSafe(stream.name);
            lines.push_back(format(line, mode, facts));
        }
    }
    return lines;
}

} // namespace orvane
