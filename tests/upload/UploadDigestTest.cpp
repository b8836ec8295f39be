// The digest a backup is registered under covers the file's first 1003520
// bytes at most (4096-byte chunks while fewer than 1000000 were read),
// checked against md5sum over the same bytes.

#include <gtest/gtest.h>

#include "ExternalTool.h"
#include "LoopbackService.h"
#include "TempDir.h"
#include "TestContainers.h"
#include "UploadDigest.h"

using namespace orvane::testing;
using orvane::upload::DigestOfFileStart;

namespace {

TEST(UploadDigest, CoversTheWholeFileOrItsFirst1003520Bytes)
{
    if (!HaveProgram("md5sum") || !HaveProgram("head"))
        GTEST_SKIP() << "md5sum and head are needed to check the digest";
    TempDir dir;
    const struct {
        uint64_t size;
        uint64_t covered;
    } cases[] = {
        {0, 0},          {5000, 5000},          {999999, 999999},       {1000000, 1000000},
        {1000001, 1000001}, {1003520, 1003520}, {1003521, 1003520},     {2 * 1048576, 1003520},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("file-" + std::to_string(c.size));
        WriteWholeFile(path, PatternData(size_t(c.size), uint32_t(c.size)));
        const auto digest = DigestOfFileStart(path);
        ASSERT_TRUE(digest.ok) << digest.problem;
        EXPECT_EQ(digest.fileSize, c.size);
        EXPECT_EQ(digest.text, Md5sumOfStart(path, c.covered)) << "size " << c.size;
    }
}

TEST(UploadDigest, AFileThatCannotBeOpenedIsNamed)
{
    TempDir dir;
    const auto digest = DigestOfFileStart(dir.file("absent.vbk"));
    EXPECT_FALSE(digest.ok);
    EXPECT_NE(digest.problem.find("absent.vbk"), std::string::npos) << digest.problem;
}

} // namespace
