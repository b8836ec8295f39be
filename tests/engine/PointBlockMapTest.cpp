// Which layer of a chain each block of a file comes from.

#include <gtest/gtest.h>

#include "PointBlockMap.h"

using namespace orvane;

namespace {

// A list of `count` blocks in order, or numbered with `origin`.
BlockRecordList listOf(const std::vector<uint64_t>& numbers, uint16_t origin)
{
    BlockRecordList list;
    for (uint64_t n : numbers) {
        BlockRecord r;
        r.setOrigin(origin);
        r.setBlockNumber(n);
        list.Append(r);
    }
    return list;
}

// Every record is a default one. In a whole list a block's number is its position, so 4 records
// cover blocks 0 to 3.
BlockRecordList wholeList(uint64_t count)
{
    BlockRecordList list;
    for (uint64_t i = 0; i < count; ++i)
        list.Append(BlockRecord());
    return list;
}

// "0 0 1 S - 2": the layer of each block, S sparse, - none.
std::string layers(const PointBlockMap& map)
{
    // Walks blocks 0 to Blocks() - 1 and writes each one's layer as "-", "S" or its layer number,
    // separated by single spaces, giving "" for an empty map.
    std::string text;
    for (uint64_t b = 0; b < map.Blocks(); ++b) {
        const uint16_t l = map.LayerOf(b);
        text += (b ? " " : "") + (l == PointBlockMap::kNoLayer ? std::string("-")
                                  : l == PointBlockMap::kSparse ? std::string("S")
                                                                : std::to_string(l));
    }
    return text;
}

} // namespace

TEST(PointBlockMap, TheNewestLayerThatListsABlockGivesIt)
{
    using format::block_record::kOriginIncrementEntry;
    using format::block_record::kOriginSparseNumbered;
    // Layers are numbered by their position in the list passed to Build, oldest first.
    const BlockRecordList full = wholeList(4), sparse = listOf({1, 3}, kOriginSparseNumbered);
    const BlockRecordList first = listOf({1, 2, 5}, kOriginIncrementEntry), second = listOf({2, 4, 9}, kOriginIncrementEntry);
    const struct {
        const char* name;
        std::vector<const BlockRecordList*> lists;
        bool oldestWhole;
        uint64_t blocks;
        const char* layers;
    } cases[] = {
        {"a full alone", {&full}, true, 4, "0 0 0 0"},
        {"a full grown by increments", {&full, &first, &second}, true, 6, "0 1 2 0 2 1"},
        {"a full shorter than the map", {&full}, true, 6, "0 0 0 0 - -"},
        {"sparse blocks of the full read as zeros", {&sparse, &first}, true, 5, "S 1 1 0 -"},
        {"increments without their full", {&first, &second}, false, 6, "- 0 1 - 1 0"},
        {"numbers past the file's end are left out", {&second}, false, 3, "- - 0"},
        {"an empty file", {&full}, true, 0, ""},
    };
    // Worked case "a full grown by increments": full gives layer 0 to blocks 0 to 3, first {1,2,5}
    // sets 1, 2 and 5 to layer 1, and second {2,4,9} then sets 2 and 4 to layer 2. Block 9 lies
    // past the six blocks, which gives "0 1 2 0 2 1". Without a whole oldest layer, first becomes
    // layer 0.
    for (const auto& c : cases) {
        PointBlockMap map;
        std::string error;
        ASSERT_TRUE(map.Build(c.lists, c.oldestWhole, c.blocks, error)) << c.name << ": " << error;
        EXPECT_EQ(layers(map), c.layers) << c.name;
    }
    PointBlockMap map;
    std::string error;
    ASSERT_TRUE(map.Build({&full, &first, &second}, true, 6, error));
    // RecordOf returns the index within the winning list: block 4 is entry 1 of {2,4,9}, and block
    // 5 is entry 2 of {1,2,5}.
    EXPECT_EQ(map.RecordOf(4), 1u) << "block 4 is the second record of the second increment";
    EXPECT_EQ(map.RecordOf(5), 2u);
    // A size far past every listed block costs no map; a listed block that far does not pass.
    ASSERT_TRUE(map.Build({&first}, false, uint64_t(1) << 50, error)) << error;
    // The map reaches only the highest listed block, 5, so it holds 6 entries even for a size of
    // 2^50 blocks, and blocks beyond it report no layer.
    EXPECT_EQ(map.MappedBlocks(), 6u);
    EXPECT_EQ(map.LayerOf(uint64_t(1) << 40), PointBlockMap::kNoLayer);
    const BlockRecordList far = listOf({PointBlockMap::kMaxMappedBlocks}, kOriginIncrementEntry);
    // A block numbered kMaxMappedBlocks fails to build, and so does a list of kMaxLayers + 1
    // layers. Each failure leaves its reason in error.
    EXPECT_FALSE(map.Build({&far}, false, uint64_t(1) << 50, error));
    EXPECT_NE(error.find("more than can be mapped"), std::string::npos) << error;
    std::vector<const BlockRecordList*> tooMany(PointBlockMap::kMaxLayers + 1, &full);
    EXPECT_FALSE(map.Build(tooMany, true, 4, error));
    EXPECT_NE(error.find("more than the"), std::string::npos) << error;
}
