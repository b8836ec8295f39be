// The summary a container carries about itself, read by a small bounded
// attribute reader, and the chains of restore points the summaries of a set
// of files form.

#include <gtest/gtest.h>

#include "BackupChain.h"
#include "BackupSummary.h"
#include "PointChain.h"
#include "XmlAttributeReader.h"

using namespace orvane;
using orvane::testing::BackupChain;
using orvane::testing::ChainIdentity;
using orvane::testing::ChainPoint;

// Parse fills the summary from the text BackupChain::SummaryXml builds for one point. On failure
// it returns false and puts the reason in error, which the assertion prints.
TEST(BackupSummary, ReadsWhatTheProductWrites)
{
    ChainIdentity id;
    // The assertions below read the fields back in this order: point number, whether the point is
    // a full backup, file name, creation time and the partial-increment flag. Passing false for
    // full gives PointType::Increment.
    ChainPoint point{2, false, "Agent Back2024-09-16T164908.vib", "09/16/2024 13:49:08", true};
    BackupSummary s;
    std::string error;
    ASSERT_TRUE(BackupSummary::Parse(BackupChain::SummaryXml(id, point), s, error)) << error;
    EXPECT_EQ(s.backupId, id.backupId);
    EXPECT_EQ(s.jobName, "Nightly & Weekly");
    EXPECT_EQ(s.pointNumber, 2u);
    EXPECT_EQ(s.pointType, BackupSummary::PointType::Increment);
    // The creation time goes in month first as 09/16/2024 13:49:08 and comes out year first as
    // 2024-09-16 13:49:08. The markup test shows that a time in another shape is kept as written.
    EXPECT_EQ(s.pointCreatedUtc, "2024-09-16 13:49:08");
    EXPECT_EQ(s.storageFilePath, "D:\\Backups\\Job\\Agent Back2024-09-16T164908.vib");
    // FileNameOf keeps only what follows the last backslash, so the folders D:\Backups\Job are
    // dropped.
    EXPECT_EQ(BackupSummary::FileNameOf(s.storageFilePath), "Agent Back2024-09-16T164908.vib");
    EXPECT_TRUE(s.partialIncrement);
    EXPECT_EQ(s.objectId, id.objectId);
    EXPECT_EQ(s.machineName, "lab-pc");
    EXPECT_EQ(s.operatingSystem, "Microsoft Windows 11 Pro") << "from the escaped auxiliary data";
    EXPECT_EQ(s.insideDir, id.insideDir);
}

TEST(XmlAttributeReader, DecodesEntitiesAndLeavesUnknownOnesAsWritten)
{
    // Named entities, decimal references and hex references marked with x or X are all decoded.
    // Numeric references above 127 come out as multi-byte sequences of up to four bytes. Some
    // references are copied through unchanged rather than dropped or wrapped: zero, a surrogate, a
    // value above the last code point, a reference with no digits, one ending in a non-digit,
    // unknown names such as nbsp, a bare ampersand, a reference with no semicolon and a number too
    // large for any integer.
    const struct {
        const char* raw;
        const char* decoded;
    } cases[] = {
        {"a &amp; b", "a & b"},
        {"&lt;x&gt; &quot;q&quot; &apos;s&apos;", "<x> \"q\" 's'"},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&#xE9;&#8364;&#x1F600;", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"&#0;&#xD800;&#x110000;&#;&#x;&#12a;", "&#0;&#xD800;&#x110000;&#;&#x;&#12a;"},
        {"&nbsp; & lone &amp", "&nbsp; & lone &amp"},
        {"&#99999999999999999999;", "&#99999999999999999999;"},
    };
    // The array has no case names, so the raw text is printed to identify a failing case.
    for (const auto& c : cases)
        EXPECT_EQ(XmlAttributeReader::Decode(c.raw), c.decoded) << c.raw;
}

TEST(BackupSummary, MalformedTextIsRefusedWithAReason)
{
    // This is a well-formed Backup tag with no Point. The Point cases build on it, so only their
    // Point attributes can be at fault.
    const std::string backup = "<Backup Id=\"b\" />";
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"", "no Backup Id"},
        {"not xml at all", "no Backup Id"},
        {"<Point Num=\"1\" Type=\"0\"/>", "no Backup Id"},
        {backup, "no Point"},
        {backup + "<Point Num=\"two\" Type=\"1\"/>", "is not a number"},
        {backup + "<Point Num=\"1.5\" Type=\"1\"/>", "is not a number"},
        {backup + "<Point Num=\"99999999999999999999\" Type=\"1\"/>", "is not a number"},
        {"<Backup Id=\"b", "does not end"},
        {"<Backup Id=b />", "is not quoted"},
        {"<Backup Id />", "has no value"},
        {"<Backup Id=\"b\"", "does not end"},
        {"<!-- never closed <Backup Id=\"b\"/>", "does not end"},
        {"<", "a tag without a name"},
        {std::string(XmlAttributeReader::kMaxText + 1, ' '), "more than"},
    };
    // Each text must be refused, and the error only has to contain the reason fragment. The
    // wording around that fragment may change without breaking the test. The empty text and a text
    // without tags both report the missing Backup Id.
    for (const auto& c : cases) {
        BackupSummary s;
        std::string error;
        EXPECT_FALSE(BackupSummary::Parse(c.text, s, error)) << c.text.substr(0, 60);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text.substr(0, 60) << ": " << error;
    }
    std::string many = "<Backup";
    // The loop runs from 0 through kMaxAttributes, so the tag gets kMaxAttributes + 1 attributes,
    // one more than the reader accepts.
    for (size_t i = 0; i <= XmlAttributeReader::kMaxAttributes; ++i)
        many += " a" + std::to_string(i) + "=\"x\"";
    BackupSummary s;
    std::string error;
    EXPECT_FALSE(BackupSummary::Parse(many + "/>", s, error));
    EXPECT_NE(error.find("more than"), std::string::npos) << error;
}

TEST(BackupSummary, MarkupAroundTheTagsIsSteppedOver)
{
    // Every kind of markup the reader must step over appears here. A declaration, a DOCTYPE, a
    // comment holding a decoy Backup tag, a CDATA section holding a decoy Point, text between tags
    // and an end tag. Only the real tags count, so the single-quoted Id is read and the Point
    // number is 3, not the 9 inside the CDATA.
    const std::string text = "<?xml version=\"1.0\"?><!DOCTYPE x><!-- <Backup Id=\"no\"/> --><OibSummary>"
                             "<![CDATA[<Point Num=\"9\"/>]]><Backup Id='single'/>text<Point Num=\"3\" Type=\"0\" "
                             "CreationTimeUtc=\"not a time\"></Point></OibSummary>";
    BackupSummary s;
    std::string error;
    ASSERT_TRUE(BackupSummary::Parse(text, s, error)) << error;
    EXPECT_EQ(s.backupId, "single");
    EXPECT_EQ(s.pointNumber, 3u);
    // Type 0 is read as a full backup.
    EXPECT_EQ(s.pointType, BackupSummary::PointType::Full);
    EXPECT_EQ(s.pointCreatedUtc, "not a time") << "a time in another shape is shown as written";
}

namespace {

// Builds one set entry as if it were the file /set/<name> with a readable summary. The machine
// argument goes into the identity's objectId; that is the only thing that differs between the two
// chains of the "two machines" case.
BackupSetEntry entry(const std::string& name, uint64_t number, bool full, const std::string& time = "09/16/2024 13:00:00",
                     const std::string& machine = "m1")
{
    BackupSetEntry e;
    e.name = name;
    e.path = "/set/" + name;
    e.hasSummary = true;
    ChainIdentity id;
    id.objectId = machine;
    std::string error;
    // EXPECT_TRUE does not stop the helper, so a failed Parse marks the calling test failed but
    // still returns the entry.
    EXPECT_TRUE(BackupSummary::Parse(BackupChain::SummaryXml(id, {number, full, name, time, false}), e.summary, error));
    return e;
}

// "1:a.vbk 2:b.vib | 4:d.vbk" : each chain's points and files.
std::string shape(const std::vector<PointChain>& chains, const std::vector<BackupSetEntry>& entries)
{
    // Every point after a chain's first is preceded by a space, and chains are joined by " | ".
    // RestorePoint::entry is an index into entries, which maps each point back to the file name it
    // came from.
    std::string text;
    for (const PointChain& chain : chains) {
        text += text.empty() ? "" : " | ";
        for (const RestorePoint& p : chain.points)
            text += (p.number == chain.points.front().number ? "" : " ") + std::to_string(p.number) + ":"
                + entries[p.entry].name;
    }
    return text;
}

std::string notes(const std::vector<PointChain>& chains)
{
    // Notes from every chain are joined with "; " in chain order into one string.
    std::string text;
    for (const PointChain& chain : chains)
        for (const std::string& note : chain.notes)
            text += (text.empty() ? "" : "; ") + note;
    return text;
}

} // namespace

TEST(PointChain, DamagedSetsSayWhatIsMissing)
{
    // In "full and more missing", the lone point 4 yields two notes: the full at point 1, and the
    // range 2-3 written as one note. In "time breaks a tie", both files claim point 2, and only
    // late.vib, with the later creation time, enters the chain; early.vib is named only in the
    // note. A full at point 3 ends one chain and starts the next. Points are ordered by number,
    // not by the order the files are listed.
    const struct {
        const char* name;
        std::vector<BackupSetEntry> entries;
        const char* chains;
        const char* missing;
    } cases[] = {
        {"whole chain", {entry("a.vbk", 1, true), entry("b.vib", 2, false), entry("c.vib", 3, false)},
         "1:a.vbk 2:b.vib 3:c.vib", ""},
        {"full missing", {entry("b.vib", 2, false), entry("c.vib", 3, false)}, "2:b.vib 3:c.vib",
         "the full backup of this chain, point 1, is not among the files"},
        {"full and more missing", {entry("d.vib", 4, false)}, "4:d.vib",
         "the full backup of this chain, point 1, is not among the files; points 2-3 of this chain are not among the files"},
        {"middle increment missing", {entry("a.vbk", 1, true), entry("c.vib", 3, false), entry("d.vib", 4, false)},
         "1:a.vbk 3:c.vib 4:d.vib", "point 2 of this chain is not among the files"},
        {"out of order on disk", {entry("z.vib", 3, false), entry("a.vib", 2, false), entry("m.vbk", 1, true)},
         "1:m.vbk 2:a.vib 3:z.vib", ""},
        {"time breaks a tie", {entry("late.vib", 2, false, "09/17/2024 10:00:00"), entry("a.vbk", 1, true),
                               entry("early.vib", 2, false, "09/16/2024 10:00:00")},
         "1:a.vbk 2:late.vib", "point 2 is in two files, early.vib and late.vib; the later one is read"},
        {"active full", {entry("a.vbk", 1, true), entry("b.vib", 2, false), entry("c.vbk", 3, true), entry("d.vib", 4, false)},
         "1:a.vbk 2:b.vib | 3:c.vbk 4:d.vib", ""},
        {"two machines", {entry("a.vbk", 1, true, "t", "m1"), entry("x.vbk", 1, true, "t", "m2"), entry("b.vib", 2, false, "t", "m1")},
         "1:a.vbk 2:b.vib | 1:x.vbk", ""},
    };
    for (const auto& c : cases) {
        const std::vector<PointChain> chains = PointChain::Group(c.entries);
        EXPECT_EQ(shape(chains, c.entries), c.chains) << c.name;
        EXPECT_EQ(notes(chains), c.missing) << c.name;
    }
}

TEST(PointChain, EachPointNeedsItsChainUpToItAndKnowsWhatIsMissingBeforeIt)
{
    // Point 2 is missing and point 5 is a full, so Group must return two chains. The text file
    // carries a problem and no summary, and the size check shows it joins neither chain.
    std::vector<BackupSetEntry> entries = {entry("a.vbk", 1, true), entry("c.vib", 3, false), entry("d.vib", 4, false),
                                           entry("e.vbk", 5, true), entry("f.vib", 6, false)};
    BackupSetEntry other;
    other.name = "notes.txt";
    other.problem = "not a container";
    entries.push_back(other);
    const std::vector<PointChain> chains = PointChain::Group(entries);
    ASSERT_EQ(chains.size(), 2u);
    const RestorePoint* first = chains[0].Find(1);
    const RestorePoint* fourth = chains[0].Find(4);
    ASSERT_TRUE(first && fourth);
    EXPECT_TRUE(first->Complete()) << "the gap lies after it";
    // needs holds indices into entries, not point numbers. Point 4 depends on a.vbk, c.vib and
    // d.vib at indices 0, 1 and 2, while the absent point 2 is listed in missing instead.
    EXPECT_EQ(fourth->needs, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(fourth->missing, (std::vector<std::string>{"point 2 of this chain is not among the files"}));
    ASSERT_NE(chains[1].Latest(), nullptr);
    EXPECT_EQ(chains[1].Latest()->needs, (std::vector<size_t>{3, 4})) << "an active full starts over";
    // A chain carries the machine name and operating system read from its summaries.
    EXPECT_EQ(chains[0].machineName, "lab-pc");
    EXPECT_EQ(chains[0].operatingSystem, "Microsoft Windows 11 Pro");
    // Find returns null for a point number that no file supplied.
    EXPECT_EQ(chains[0].Find(2), nullptr);
}
