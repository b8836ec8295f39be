// The Debian package as apt and a user meet it: its control fields, its files
// and their modes, and the programs unpacked from it running on the system's
// libraries alone. The package_build test makes it (cpack) before these run.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "TempDir.h"

using orvane::testing::HaveProgram;
using orvane::testing::RunProgram;
using orvane::testing::TempDir;

namespace {

// The version the build was made with; the package's Version field, its file name and both
// programs' --version output must all carry it.
const std::string kVersion = ORVANE_VERSION;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, so a
// comparison against it fails instead of throwing.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Drops trailing newlines and spaces, then leading spaces, but not tabs. For example, " (>=
// 2.34)\n" gives "(>= 2.34)". On text of spaces only, find_first_not_of returns npos, and std::min
// turns that into size() so substr gives "" instead of throwing.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

// dpkg prints the architecture name followed by a newline, which trimmed removes.
std::string architecture()
{
    return trimmed(RunProgram({"dpkg", "--print-architecture"}).out);
}

// The one package cpack made, found by its Debian name.
std::string packagePath()
{
    // The path is ORVANE_PACKAGE_DIR/orvane_<kVersion>_<architecture>.deb, for example
    // ".../orvane_<kVersion>_amd64.deb" on amd64.
    return std::string(ORVANE_PACKAGE_DIR) + "/orvane_" + kVersion + "_" + architecture() + ".deb";
}

// The fields of `dpkg-deb --info`, continuation lines left out.
std::map<std::string, std::string> controlFields(const std::string& info)
{
    // dpkg-deb --info puts one space before each control line. Continuation lines have a second
    // space, so [A-Z] cannot match them. The Description line matches with its summary only, and a
    // repeated field name keeps its last value.
    static const std::regex field(R"(^ ([A-Z][A-Za-z-]*): (.*)$)");
    std::map<std::string, std::string> fields;
    std::istringstream lines(info);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line))
        if (std::regex_match(line, match, field))
            fields[match[1]] = match[2];
    return fields;
}

// Each package of a Depends line, alternatives ("a | b") too, and what
// follows its name ("(>= 2.14)").
std::map<std::string, std::string> dependencies(const std::string& depends)
{
    std::map<std::string, std::string> named;
    std::istringstream entries(depends);
    std::string entry, alternative;
    // Splits on commas first and then on '|', so "a (>= 1) | b" names both a and b. The first word
    // is the package name and the rest of the alternative, trimmed, is its constraint. For
    // example, " libc6 (>= 2.34)" gives libc6 → "(>= 2.34)", and a name without a constraint gives
    // "".
    while (std::getline(entries, entry, ',')) {
        std::istringstream alternatives(entry);
        while (std::getline(alternatives, alternative, '|')) {
            std::istringstream words(alternative);
            std::string name, rest;
            words >> name;
            std::getline(words, rest);
            named[name] = trimmed(rest);
        }
    }
    return named;
}

// The mode and owner columns of a --contents line, as dpkg-deb prints them.
struct PackedFile {
    std::string mode, owner;
};

// `dpkg-deb --contents`: "-rwxr-xr-x root/root 123 2024-01-01 00:00 ./usr/bin/orvane".
std::map<std::string, PackedFile> contents(const std::string& listing)
{
    std::map<std::string, PackedFile> files;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string mode, owner, size, date, time, path;
        // Lines with fewer than six words are skipped. The path is the sixth word, and any words
        // after it, such as a link's target, are ignored.
        if (words >> mode >> owner >> size >> date >> time >> path)
            files[path] = {mode, owner};
    }
    return files;
}

// Each test looks up the .deb in SetUp. The test is skipped when a dpkg tool is missing, and it
// fails when the package is missing.
class Package : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"dpkg-deb", "dpkg", "dpkg-shlibdeps"})
            if (!HaveProgram(tool))
                GTEST_SKIP() << tool << " is not installed: no package is made";
        deb_ = packagePath();
        // This only checks that the file can be opened for reading.
        ASSERT_TRUE(std::ifstream(deb_).good())
            << deb_ << " was not made: the package_build test makes it (ctest -L package)";
    }
    std::string deb_;
};

} // namespace

TEST_F(Package, ControlNamesThePackageAndTheLibrariesTheProgramsLink)
{
    const auto info = RunProgram({"dpkg-deb", "--info", deb_});
    ASSERT_EQ(info.status, 0);
    const auto fields = controlFields(info.out);
    // When a field is missing, it is compared as "", so the failure shows the value instead of
    // at() throwing.
    EXPECT_EQ(fields.count("Package") ? fields.at("Package") : "", "orvane");
    EXPECT_EQ(fields.count("Version") ? fields.at("Version") : "", kVersion);
    EXPECT_EQ(fields.count("Architecture") ? fields.at("Architecture") : "", architecture());
    // Each of these fields must be present and have a non-empty value.
    for (const char* field : {"Maintainer", "Section", "Priority", "Description", "Installed-Size"})
        EXPECT_FALSE(fields.count(field) == 0 || fields.at(field).empty()) << field << " in\n" << info.out;
    EXPECT_TRUE(fields.count("Section") && (fields.at("Section") == "admin" || fields.at("Section") == "utils"));
    // The mount's helper program is recommended: it is run, not linked.
    EXPECT_EQ(fields.count("Recommends") ? fields.at("Recommends") : "", "fuse3");

    // Depends is what dpkg-shlibdeps found in the binaries: each library
    // package with the least version the programs need.
    ASSERT_TRUE(fields.count("Depends")) << info.out;
    // Each library below must be named, possibly as an alternative, with a constraint of the form
    // "(>= digit…)". For example, "(>= 2.34)" passes, while "" or "(= 1.0)" fails.
    const auto depends = dependencies(fields.at("Depends"));
    for (const char* library : {"libc6", "libstdc++6", "libqt5core5a", "libqt5gui5", "libqt5widgets5", "liblz4-1",
                                "libzstd1", "libssl3", "libisal2", "libcurl4", "libfuse3-3", "zlib1g"}) {
        ASSERT_EQ(depends.count(library), 1u) << library << " missing from Depends: " << fields.at("Depends");
        EXPECT_TRUE(std::regex_match(depends.at(library), std::regex(R"(\(>= [0-9][^)]*\))")))
            << library << " " << depends.at(library);
    }
    // The description has its summary and a paragraph below it.
    EXPECT_NE(info.out.find("Description: read-only explorer and salvager of Veeam backup containers\n"),
              std::string::npos) << info.out;
    // The paragraph's lines come with two leading spaces: the one dpkg-deb --info puts before
    // every control line and the continuation line's own.
    EXPECT_NE(info.out.find("  It never writes to a container."), std::string::npos) << info.out;
}

TEST_F(Package, HoldsTheProgramsTheirPagesTheCompletionAndTheDesktopFilesOnly)
{
    const auto listing = RunProgram({"dpkg-deb", "--contents", deb_});
    ASSERT_EQ(listing.status, 0);
    const auto files = contents(listing.out);
    // packed must equal this map exactly, so a missing file, an extra file or a different mode
    // fails the test.
    const std::map<std::string, std::string> expected = {
        {"./usr/bin/orvane", "-rwxr-xr-x"},
        {"./usr/bin/orvane-cli", "-rwxr-xr-x"},
        {"./usr/share/man/man1/orvane.1.gz", "-rw-r--r--"},
        {"./usr/share/man/man1/orvane-cli.1.gz", "-rw-r--r--"},
        {"./usr/share/bash-completion/completions/orvane-cli", "-rw-r--r--"},
        {"./usr/share/applications/orvane.desktop", "-rw-r--r--"},
        {"./usr/share/mime/packages/orvane.xml", "-rw-r--r--"},
        {"./usr/share/icons/hicolor/scalable/apps/orvane.svg", "-rw-r--r--"},
        {"./usr/share/icons/hicolor/64x64/apps/orvane.png", "-rw-r--r--"},
    };
    std::map<std::string, std::string> packed;
    for (const auto& [path, file] : files) {
        EXPECT_EQ(file.owner, "root/root") << path;
        // Directories only need mode drwxr-xr-x and are left out of the comparison. Anything else,
        // links included, goes into packed.
        if (file.mode[0] == 'd') {
            EXPECT_EQ(file.mode, "drwxr-xr-x") << path;
        } else {
            packed[path] = file.mode;
        }
    }
    EXPECT_EQ(packed, expected) << listing.out;
}

TEST_F(Package, UnpackedProgramsRunOnTheSystemsLibrariesAndReadARealBackup)
{
    TempDir scratch;
    const std::string root = scratch.file("root");
    // dpkg -x unpacks the package into the scratch directory without installing it.
    ASSERT_EQ(RunProgram({"dpkg", "-x", deb_, root}).status, 0);
    const std::string cli = root + "/usr/bin/orvane-cli";
    const std::string window = root + "/usr/bin/orvane";

    for (const std::string& program : {cli, window}) {
        // Nothing points into the build tree: the libraries are the system's.
        if (HaveProgram("readelf")) {
            const auto dynamic = RunProgram({"readelf", "-d", program});
            EXPECT_EQ(dynamic.status, 0);
            // Without RPATH or RUNPATH the loader finds libraries through the system's own search
            // paths.
            EXPECT_EQ(dynamic.out.find("RPATH"), std::string::npos) << program;
            EXPECT_EQ(dynamic.out.find("RUNPATH"), std::string::npos) << program;
        }
        const auto libraries = RunProgram({"ldd", program});
        // ldd prints "not found" for each library the loader cannot resolve.
        EXPECT_EQ(libraries.out.find("not found"), std::string::npos) << libraries.out;
        if (HaveProgram("file")) {
            EXPECT_NE(RunProgram({"file", "-b", program}).out.find(", stripped"), std::string::npos) << program;
        }
    }
    EXPECT_EQ(RunProgram({cli, "--version"}).out, "orvane-cli " + kVersion + "\n");
    // With DISPLAY and WAYLAND_DISPLAY unset, the window program must answer --version without a
    // display.
    EXPECT_EQ(RunProgram({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", window, "--version"}).out,
              "orvane " + kVersion + "\n");

    const std::string sample = std::string(ORVANE_TESTDATA_DIR) + "/agent-incremental.vib";
    // A skip here comes after the checks above, whose failures still fail the test.
    if (!std::ifstream(sample).good())
        GTEST_SKIP() << "the sample " << sample << " is not there: info on a real backup is not run";
    const auto info = RunProgram({cli, "--work-dir", scratch.file("work"), "info", sample});
    EXPECT_EQ(info.status, 0) << info.out;
    // The newline on each side and " +" make only the whole line match, for example "Format
    // version:   13", and not "113" or "130".
    EXPECT_TRUE(std::regex_search(info.out, std::regex("\nFormat version: +13\n"))) << info.out;
    EXPECT_TRUE(std::regex_search(info.out, std::regex("\nBlockstore count: +13\n"))) << info.out;
}

TEST_F(Package, PagesAndCompletionAreTheRepositorysCompressedWithoutNameOrTime)
{
    TempDir scratch;
    const std::string root = scratch.file("root");
    ASSERT_EQ(RunProgram({"dpkg", "-x", deb_, root}).status, 0);
    for (const std::string page : {"orvane.1", "orvane-cli.1"}) {
        const std::string packed = root + "/usr/share/man/man1/" + page + ".gz";
        const std::string bytes = readFile(packed);
        // gzip -n: the header's flags name no file and its time is zero, so
        // two builds of the same page are alike.
        ASSERT_GE(bytes.size(), 10u) << packed;
        EXPECT_EQ(bytes[3], 0) << page << " has a name or other fields in its gzip header";
        EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << page << " carries a time";
        // Decompressed, each page must equal the page in ORVANE_MANUAL_DIR byte for byte.
        EXPECT_EQ(RunProgram({"gzip", "-dc", packed}).out, readFile(std::string(ORVANE_MANUAL_DIR) + "/" + page));
    }
    // The completion file is packed uncompressed and must be byte for byte the repository's file.
    EXPECT_EQ(readFile(root + "/usr/share/bash-completion/completions/orvane-cli"), readFile(ORVANE_COMPLETION_FILE));
}
