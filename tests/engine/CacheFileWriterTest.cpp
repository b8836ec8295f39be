#include <gtest/gtest.h>

#include <unistd.h>

#include "CacheFileWriter.h"
#include "TempDir.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::ReadWholeFile;
using orvane::testing::TempDir;

// A cache written through the buffer, or by the writing thread while the next
// buffer fills, holds every byte in order: small records across many buffers,
// and a piece larger than a buffer between them. Nothing stands at the
// temporary name afterwards.
TEST(CacheFileWriter, WritesEveryByteInOrderInTheForegroundAndInTheBackground)
{
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "foreground");
        TempDir dir;
        const std::string path = dir.file("cache");
        std::vector<uint8_t> expected;
        CacheFileWriter out(path);
        if (background)
            out.WriteInBackground();
        auto append = [&](const std::vector<uint8_t>& piece) {
            ASSERT_TRUE(out.Append(piece.data(), piece.size()));
            expected.insert(expected.end(), piece.begin(), piece.end());
        };
        for (uint32_t i = 0; i < 40000; ++i)
            append(std::vector<uint8_t>(76, uint8_t(i * 7)));
        append(std::vector<uint8_t>(3u << 20, 0x5A));
        for (uint32_t i = 0; i < 20000; ++i)
            append(std::vector<uint8_t>(76, uint8_t(i * 11)));
        ASSERT_TRUE(out.Commit());
        EXPECT_TRUE(ReadWholeFile(path) == expected);
        EXPECT_NE(::access((path + ".part").c_str(), F_OK), 0);
    }
}

// A cache whose temporary cannot be made fails at every step, in the
// background as well, and leaves nothing behind.
TEST(CacheFileWriter, ACacheThatCannotBeMadeFailsAndLeavesNothing)
{
    TempDir dir;
    const std::string path = dir.file("missing-folder/cache");
    CacheFileWriter out(path);
    out.WriteInBackground();
    const std::vector<uint8_t> bytes(2u << 20, 1);
    EXPECT_FALSE(out.Append(bytes.data(), bytes.size()));
    EXPECT_FALSE(out.Commit());
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}
