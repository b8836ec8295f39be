// Names from an image made safe to create in one folder.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <unordered_set>

#include "NameSanitiser.h"

using orvane::NameSanitiser;

TEST(NameSanitiser, RewritesNamesThatWouldLeaveTheFolderOrCollide)
{
    struct Case {
        std::string stored;
        std::string written;
        bool rewritten;
    };
    // One folder's names, in listing order: later names meet the earlier ones.
    const std::vector<Case> cases = {
        {"report.txt", "report.txt", false},
        {"..", "_", true},
        {".", "_ (2)", true},
        {"", "_ (3)", true},
        {"a/b", "a_b", true},
        {"/", "_ (4)", true},
        {std::string("x\0y", 3), "x_y", true},
        {"Report.TXT", "Report (2).TXT", true},      // differs only by case
        {"report.txt", "report (3).txt", true},      // the same name again
        {"report (2).txt", "report (2) (2).txt", true},   // a stored name a rewrite already took
        {".profile", ".profile", false},
        {".PROFILE", ".PROFILE (2)", true},          // a leading dot starts no extension
        {"...", "...", false},
        {"naïve", "naïve", false},
    };
    NameSanitiser names;
    for (const Case& c : cases) {
        SCOPED_TRACE(NameSanitiser::Shown(c.stored));
        std::string reason;
        EXPECT_EQ(names.Sanitise(c.stored, reason), c.written);
        EXPECT_EQ(!reason.empty(), c.rewritten) << reason;
    }
}

TEST(NameSanitiser, KeepsNamesWithinTheLengthLimitWithoutCuttingACharacter)
{
    NameSanitiser names;
    std::string reason;
    // 127 two-byte characters and one more byte: 255 bytes allowed, 255 is mid-character.
    std::string longName;
    for (int i = 0; i < 130; ++i)
        longName += "é";
    const std::string first = names.Sanitise(longName, reason);
    EXPECT_EQ(first.size(), 254u);
    EXPECT_FALSE(reason.empty());
    const std::string second = names.Sanitise(longName, reason);
    EXPECT_LE(second.size(), NameSanitiser::kMaxNameBytes);
    EXPECT_EQ(second.substr(second.size() - 4), " (2)");
    EXPECT_EQ((second.size() - 4) % 2, 0u) << "the stem ends on a whole character";

    const std::string longExtension = "a." + std::string(300, 'x');
    const std::string cut = names.Sanitise(longExtension, reason);
    EXPECT_EQ(cut.size(), 255u);
    const std::string again = names.Sanitise(longExtension, reason);
    EXPECT_EQ(again.size(), 255u);
    EXPECT_EQ(again.substr(0, 4), "a.xx");
}

TEST(NameSanitiser, ShowsControlBytesEscaped)
{
    EXPECT_EQ(NameSanitiser::Shown(std::string("a\0b\n\x7f", 5)), "a\\x00b\\x0A\\x7F");
    EXPECT_EQ(NameSanitiser::Shown("plain"), "plain");
}

TEST(NameSanitiser, NumbersManyEqualNamesInOnePass)
{
    // Names that become equal once cleaned: a new number each, found without
    // trying the numbers given before (20,000 names took minutes that way).
    const std::string longPrefix(300, 'n');
    const std::vector<std::string> stored = {"", ".", "..", "Same", "SAME", "same", longPrefix + "a", longPrefix + "b"};
    constexpr int kRepeats = 20000;
    NameSanitiser names;
    std::unordered_set<std::string> given;
    std::map<std::string, std::string> lastGiven;
    for (int i = 0; i < kRepeats; ++i) {
        const std::string& name = stored[i % stored.size()];
        std::string reason;
        const std::string written = names.Sanitise(name, reason);
        ASSERT_LE(written.size(), NameSanitiser::kMaxNameBytes);
        std::string folded = written;
        for (char& c : folded)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_TRUE(given.insert(folded).second) << written;
        lastGiven[name] = written;
    }
    // Each group of three (or two) equal names shares one run of numbers.
    EXPECT_EQ(lastGiven[".."], "_ (" + std::to_string(kRepeats / 8 * 3) + ")");
    EXPECT_EQ(lastGiven["same"], "same (" + std::to_string(kRepeats / 8 * 3) + ")");
    const std::string longSuffix = " (" + std::to_string(kRepeats / 8 * 2) + ")";
    EXPECT_EQ(lastGiven[longPrefix + "b"], std::string(NameSanitiser::kMaxNameBytes - longSuffix.size(), 'n') + longSuffix);
}
