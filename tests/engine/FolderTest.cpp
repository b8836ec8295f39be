#include <gtest/gtest.h>

#include "PageBytes.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::ContainerBuilder;
using orvane::testing::DirItem;
using orvane::testing::DirectoryPage;
using orvane::testing::IndexPage;
using orvane::testing::ScratchContainer;

namespace {

std::vector<DirItem> files(const std::string& prefix, int count)
{
    std::vector<DirItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back({3, prefix + std::to_string(i), uint64_t(i), {}});
    return items;
}

std::vector<std::string> namesOf(const std::vector<veeam_dir_item_record>& items)
{
    std::vector<std::string> names;
    for (const auto& item : items)
        names.push_back(item.name());
    return names;
}

// Builds a container whose root is laid out by `layout`, opens it, and lists the root.
template <typename Layout>
std::vector<std::string> listRoot(Layout layout)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    builder.setRootFolderRef(layout(builder));
    scratch.write(builder);
    const auto log = scratch.open();
    EXPECT_EQ(log.result.outcome, OpeningOutcome::Opened);
    return namesOf(log.rootItems);
}

} // namespace

TEST(Folders, FullPageWithoutTerminatorIsFollowedByTheNextPage)
{
    const auto names = listRoot([](ContainerBuilder& b) {
        const PageRef first = b.allocatePage(), second = b.allocatePage(), index = b.allocatePage();
        b.setPage(first, DirectoryPage(files("a", 21)));
        b.setPage(second, DirectoryPage(files("b", 2)));
        b.setPage(index, IndexPage({first, second}));
        return index;
    });
    ASSERT_EQ(names.size(), 23u);
    EXPECT_EQ(names[20], "a20");
    EXPECT_EQ(names[21], "b0");
}

// A listing goes on past a page it cannot read, and says which and why: an
// incomplete folder must not look whole.
TEST(Folders, PagesThatCannotBeReadAreSkippedAndSaidSo)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    const PageRef first = builder.allocatePage(), index = builder.allocatePage();
    builder.setPage(first, DirectoryPage(files("a", 2)));
    builder.setPage(index, IndexPage({first, {0x00FFFFFF, 0}}));
    builder.setRootFolderRef(index);
    scratch.write(builder);
    const auto log = scratch.open();
    EXPECT_EQ(namesOf(log.rootItems), (std::vector<std::string>{"a0", "a1"}));
    EXPECT_EQ(log.result.rootOutcome.problem, ReadProblem::Unreadable);
    EXPECT_NE(log.result.rootOutcome.what.find("page 16777215 of bank 0"), std::string::npos)
        << log.result.rootOutcome.what;

    ReadResult whole;
    std::vector<veeam_dir_item_record> items;
    scratch.storage.ReadFolder(first.page, first.bank, items, ContainerEngine::kFolderCapacity, nullptr, &whole);
    EXPECT_TRUE(whole.ok());
}

TEST(Folders, TypeZeroRecordEndsItsPage)
{
    const auto names = listRoot([](ContainerBuilder& b) {
        auto items = files("a", 5);
        items[2].type = 0;
        const PageRef page = b.allocatePage();
        b.setPage(page, DirectoryPage(items));
        return page;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"a0", "a1"}));
}

TEST(Folders, IndexListsRecurseAtEveryLevel)
{
    const auto names = listRoot([](ContainerBuilder& b) {
        const PageRef d1 = b.allocatePage(), d2 = b.allocatePage(), d3 = b.allocatePage();
        b.setPage(d1, DirectoryPage(files("x", 1)));
        b.setPage(d2, DirectoryPage(files("y", 1)));
        b.setPage(d3, DirectoryPage(files("z", 1)));
        const PageRef inner = b.allocatePage(), root = b.allocatePage();
        b.setPage(inner, IndexPage({d1, d2}));
        b.setPage(root, IndexPage({inner, d3}));
        return root;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"x0", "y0", "z0"}));
}

TEST(Folders, SingleReferenceIndexExpandsOneLevel)
{
    const auto names = listRoot([](ContainerBuilder& b) {
        const PageRef d1 = b.allocatePage(), d2 = b.allocatePage();
        b.setPage(d1, DirectoryPage(files("x", 1)));
        b.setPage(d2, DirectoryPage(files("y", 1)));
        const PageRef list = b.allocatePage(), single = b.allocatePage();
        b.setPage(list, IndexPage({d1, d2}));
        b.setPage(single, IndexPage({list}));
        return single;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"x0", "y0"}));
}

// Damaged indexes that point back must end, whatever shape the loop has.
TEST(Folders, IndexesThatPointBackEndTheWalk)
{
    const auto selfLoop = listRoot([](ContainerBuilder& b) {
        const PageRef dir = b.allocatePage(), index = b.allocatePage();
        b.setPage(dir, DirectoryPage(files("a", 1)));
        b.setPage(index, IndexPage({index, dir}));
        return index;
    });
    EXPECT_EQ(selfLoop, (std::vector<std::string>{"a0"}));

    const auto cycle = listRoot([](ContainerBuilder& b) {
        const PageRef dir = b.allocatePage(), first = b.allocatePage(), second = b.allocatePage();
        b.setPage(dir, DirectoryPage(files("a", 1)));
        b.setPage(first, IndexPage({second, dir}));
        b.setPage(second, IndexPage({first, dir}));
        return first;
    });
    EXPECT_EQ(cycle, (std::vector<std::string>{"a0", "a0"})) << "a page listed twice is read twice";
}

TEST(Folders, ReferencesThatAddressNoPageAreSkipped)
{
    const auto names = listRoot([](ContainerBuilder& b) {
        const PageRef dir = b.allocatePage(), index = b.allocatePage();
        b.setPage(dir, DirectoryPage(files("a", 1)));
        b.setPage(index, IndexPage({{0x7FFFFFF0, 0}, {3, 1}, dir}));
        return index;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"a0"}));
}

TEST(Folders, LongNamesAreShownUpTo127Bytes)
{
    const auto names = listRoot([](ContainerBuilder& b) {
        auto items = files("a", 1);
        items[0].name = std::string(128, 'n');
        const PageRef page = b.allocatePage();
        b.setPage(page, DirectoryPage(items));
        return page;
    });
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], std::string(127, 'n'));
}

TEST(Pages, PairListStopsAtTerminatorOrUnknownBankAndNeverPastThePage)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    builder.addFile("a", 3, orvane::testing::PatternData(10, 1));
    scratch.write(builder);
    scratch.open();
    const ContainerEngine& engine = scratch.storage.Engine();
    const uint32_t banks = engine.BankCount();

    std::vector<PageRef> full(510, PageRef{1, 0});
    auto page = IndexPage(full);
    std::vector<PageRef> out;
    EXPECT_EQ(engine.ReadPairList(page.data(), 16, out), 510u);

    page = IndexPage({{1, 0}, {2, banks}, {3, banks + 1}, {4, 0}});
    out.clear();
    EXPECT_EQ(engine.ReadPairList(page.data(), 16, out), 2u) << "bank index equal to the count is still listed";
    out.clear();
    EXPECT_EQ(engine.ReadPairList(page.data(), 4096, out), 0u);
    EXPECT_EQ(engine.ReadPairList(page.data(), 4090, out), 0u);

    EXPECT_EQ(engine.PageOffset(0, 0), engine.BankTable()[0].primaryOffset + 4096);
    EXPECT_EQ(engine.PageOffset(0, banks), 0u);
    std::vector<uint8_t> buffer(4096);
    const ReadResult pastEnd = engine.ReadPage(0xFFFFFFFF, 0, buffer.data());
    EXPECT_EQ(pastEnd.problem, ReadProblem::Unreadable);
    EXPECT_NE(pastEnd.what.find("page 4294967295 of bank 0"), std::string::npos) << pastEnd.what;
    const ReadResult noBank = engine.ReadPage(0, banks, buffer.data());
    EXPECT_EQ(noBank.problem, ReadProblem::Absent) << "a bank that does not exist is not a read error";
    EXPECT_TRUE(engine.ReadPage(0, 0, buffer.data()).ok());
}

TEST(Pages, ChainedListStartFollowsTheOwnPageRule)
{
    auto page = std::vector<uint8_t>(4096, 0);
    MutableByteSpan out(page.data(), page.size());
    out.setU32le(0, 5);
    out.setU32le(16, 5);
    EXPECT_EQ(ContainerEngine::ChainedListStart(page.data(), 9), 32u);
    out.setU32le(16, 6);
    out.setU32le(8, 9);
    EXPECT_EQ(ContainerEngine::ChainedListStart(page.data(), 9), 16u);
    EXPECT_EQ(ContainerEngine::ChainedListStart(page.data(), 8), 8u);
}
