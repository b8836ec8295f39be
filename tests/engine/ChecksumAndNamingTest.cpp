/*
 * Tests the checksum, naming, byte-view and decompression helpers. Both CRC kinds must match their
 * check values, and extending a CRC by zeros must equal checksumming the zeros. A work folder is
 * named by an MD5 of the path and keeps its caches only while BindTo sees the same container
 * identity and cache format. ByteSpan reads never reach past the view's end. In release builds
 * they read as zero, and in debug builds they abort. The Decompressor decodes LZ4 blocks, rejects
 * malformed input and declines other kinds.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <vector>

#include "ByteSpan.h"
#include "Crc32.h"
#include "Crc32c.h"
#include "Decompressor.h"
#include "Md5.h"
#include "TempDir.h"
#include "WorkFolder.h"

#include <lz4.h>

using namespace orvane;

namespace {

// CRC-32C (slots and banks of current writers, unpacked blocks) and CRC-32
// (slots and banks of older writers), with their standard check values.
struct CrcKind {
    const char* name;
    uint32_t (*compute)(const void*, size_t);
    // Given the CRC of some bytes and a count, returns the CRC those bytes would have with that
    // many zero bytes appended.
    uint32_t (*extendZeros)(uint32_t, uint64_t);
    // The CRC of the nine ASCII digits "123456789".
    uint32_t checkValue;
};
const CrcKind kCrcKinds[] = {
    {"CRC-32C", &Crc32c::Compute, &Crc32c::ExtendZeros, 0xE3069283u},
    {"CRC-32", &Crc32::Compute, &Crc32::ExtendZeros, 0xCBF43926u},
};

} // namespace

TEST(Crc32c, BothKindsMatchTheirCheckValues)
{
    for (const CrcKind& kind : kCrcKinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_EQ(kind.compute("123456789", 9), kind.checkValue);
        EXPECT_EQ(kind.compute("", 0), 0u);
    }
}

TEST(Crc32c, ExtendingByZerosEqualsChecksummingTheZeros)
{
    const std::vector<uint8_t> prefix = {1, 2, 3, 4, 5, 0xFF};
    for (const CrcKind& kind : kCrcKinds) {
        SCOPED_TRACE(kind.name);
        // Zero added zeros must leave the CRC unchanged, 7 is not a multiple of any word size, and
        // 100000 covers long runs.
        for (uint64_t zeros : {0ull, 1ull, 7ull, 4096ull, 100000ull}) {
            std::vector<uint8_t> whole(prefix);
            whole.resize(prefix.size() + zeros, 0);
            EXPECT_EQ(kind.extendZeros(kind.compute(prefix.data(), prefix.size()), zeros),
                      kind.compute(whole.data(), whole.size()))
                << zeros << " zeros";
        }
    }
}

TEST(WorkFolder, IsNamedByTheMd5OfThePathInUpperCaseHex)
{
    EXPECT_EQ(WorkFolder::NameFor(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(WorkFolder::NameFor("a.vbk"), Md5::ToHex(Md5::Compute("a.vbk", 5)));
    // The whole path is hashed, so files of one name in different folders get different work
    // folders.
    EXPECT_NE(WorkFolder::NameFor("/x/a.vbk"), WorkFolder::NameFor("/y/a.vbk"));
}

TEST(WorkFolder, StorageBlockstoreCacheHasItsFixedName)
{
    EXPECT_EQ(WorkFolder::CacheName(0, 0), "7DEA362B3FAC8E00956A4952A3D4F474");
}

TEST(WorkFolder, DropsItsCachesWhenAnotherFileTakesThePath)
{
    orvane::testing::TempDir dir;
    WorkFolder folder(dir.path(), "F");
    ASSERT_TRUE(folder.Create());
    ContainerIdentity first{100, 5, 6, 7};
    folder.BindTo(first);
    std::ofstream(folder.FilePath("slots.dat")) << "cached";

    // BindTo returns true only when it dropped the caches. The first bind above only records the
    // identity.
    EXPECT_FALSE(folder.BindTo(first)) << "same file: caches kept";
    EXPECT_TRUE(std::ifstream(folder.FilePath("slots.dat")).good());

    ContainerIdentity other = first;
    // A change in the modification time alone counts as another file.
    other.modifiedSeconds += 1;
    EXPECT_TRUE(folder.BindTo(other));
    EXPECT_FALSE(std::ifstream(folder.FilePath("slots.dat")).good());
    // The new identity is stored, so binding it again keeps the caches.
    EXPECT_FALSE(folder.BindTo(other));
}

// Caches an older build wrote may mean something else (format 2 allocation
// lists hold one record per sparse block, and are never numbered): they are
// rebuilt, even for the same file.
TEST(WorkFolder, DropsCachesAnOlderCacheFormatWrote)
{
    orvane::testing::TempDir dir;
    WorkFolder folder(dir.path(), "F");
    ASSERT_TRUE(folder.Create());
    const ContainerIdentity same{100, 5, 6, 7};
    std::string older = same.Serialize();
    // Serialize begins with the line "caches N" for the current format. The next line rewrites N
    // as one less, as an older build would have written it.
    ASSERT_EQ(older.rfind("caches " + std::to_string(WorkFolder::kCacheFormat) + "\n", 0), 0u);
    older.replace(0, older.find('\n'), "caches " + std::to_string(WorkFolder::kCacheFormat - 1));
    std::ofstream(folder.FilePath(WorkFolder::kIdentityFileName)) << older;
    std::ofstream(folder.FilePath("slots.dat")) << "cached";

    // The identity is the same but the format is older, so the caches are dropped.
    EXPECT_TRUE(folder.BindTo(same));
    EXPECT_FALSE(std::ifstream(folder.FilePath("slots.dat")).good());
    EXPECT_FALSE(folder.BindTo(same)) << "rebuilt caches are kept";
}

TEST(ByteSpan, NeverReadsAFieldThatRunsPastTheRecord)
{
    // The bytes after the view are there in memory but are not the record's.
    const uint8_t bytes[12] = {1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    const ByteSpan span(bytes, 8);
    EXPECT_EQ(span.u32le(4), 2u);
    // Bytes 1,0,0,0,2,0,0,0 read little-endian give 0x0000000200000001.
    EXPECT_EQ(span.u64le(0), 0x0000000200000001ull);
    EXPECT_TRUE(span.contains(4, 4));
    EXPECT_FALSE(span.contains(5, 4));
    // SIZE_MAX plus 2 wraps to 1, which a plain offset-plus-length comparison would accept.
    EXPECT_FALSE(span.contains(SIZE_MAX, 2)) << "an offset near the top does not wrap";
#ifdef NDEBUG
    // A field past the record reads as zero, never as the bytes beyond it, and nothing throws.
    EXPECT_EQ(span.u8(8), 0u);
    EXPECT_EQ(span.u16le(7), 0u);
    EXPECT_EQ(span.u32le(5), 0u);
    EXPECT_EQ(span.u64le(1), 0u);
    // SIZE_MAX - 1 plus four bytes wraps to 2, yet the read is still refused.
    EXPECT_EQ(span.u32le(SIZE_MAX - 1), 0u);
    EXPECT_TRUE(span.sub(4, 5).empty());
    uint8_t out[4] = {7, 7, 7, 7};
    // Only two bytes lie at offset 6. copyTo zeroes all four output bytes rather than copying part
    // of the range.
    span.copyTo(6, out, sizeof out);
    EXPECT_EQ(std::count(out, out + 4, 0), 4);
#else
    // A debug build stops at the reader that forgot to check.
    EXPECT_DEATH(span.u32le(5), "runs past the record");
#endif
}

TEST(Decompressor, DecodesLz4BlocksAndNothingElse)
{
    std::vector<uint8_t> plain(5000);
    // A repeating 13-byte pattern, so LZ4 finds matches to compress.
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = uint8_t(i % 13);
    std::vector<char> packed(LZ4_compressBound(int(plain.size())));
    int packedSize = LZ4_compress_default(reinterpret_cast<const char*>(plain.data()), packed.data(), int(plain.size()),
                                          int(packed.size()));
    ASSERT_GT(packedSize, 0);

    Decompressor lz4;
    std::vector<uint8_t> out(plain.size());
    EXPECT_EQ(lz4.Decompress(reinterpret_cast<uint8_t*>(packed.data()), size_t(packedSize), out.data(), out.size()),
              int(plain.size()));
    EXPECT_EQ(out, plain);

    std::vector<uint8_t> garbage(64, 0xFF);
    // Input that is not a valid LZ4 block gives a negative result.
    EXPECT_LT(lz4.Decompress(garbage.data(), garbage.size(), out.data(), out.size()), 0);

    Decompressor other;
    other.SetKind(3);
    // With its kind set to 3, the same packed bytes yield 0 rather than a negative error.
    EXPECT_EQ(other.Decompress(reinterpret_cast<uint8_t*>(packed.data()), size_t(packedSize), out.data(), out.size()), 0);
}
