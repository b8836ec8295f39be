/*
 * Tests how the engine lists a folder's items from the pages of a scratch container. Each test
 * lays out directory and index pages with ContainerBuilder, writes them to a ScratchContainer,
 * opens it, and compares the root listing or a ReadFolder result with the names and types it put
 * in. listRoot wraps that build, write and open sequence for layouts that only need to return
 * their root reference. The Pages tests call PageStore and MetadataVector directly, on hand-built
 * byte pages. Together they cover page order, terminators, unreadable or absent references, loops,
 * nesting, vectors over several pages and name truncation.
 */
#include <gtest/gtest.h>

#include "IndexedLayout.h"
#include "MetadataVector.h"
#include "MetadataPages.h"
#include "PageBytes.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::ContainerBuilder;
using orvane::testing::DirItem;
using orvane::testing::DirectoryPage;
using orvane::testing::IndexPage;
using orvane::testing::ScratchContainer;

namespace {

// Builds count records of type 3 named prefix0, prefix1, … with sizes 0, 1, …; type 3 is kept away
// from 0, which ends a page in TypeZeroRecordEndsItsPage.
std::vector<DirItem> files(const std::string& prefix, int count)
{
    std::vector<DirItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back({3, prefix + std::to_string(i), uint64_t(i), {}});
    return items;
}

std::vector<std::string> namesOf(const std::vector<DirItemRecord>& items)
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
    // The layout allocates and fills its pages on the builder and returns the reference that
    // becomes the root folder.
    builder.setRootFolderRef(layout(builder));
    scratch.write(builder);
    const auto log = scratch.open();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_EQ(log.result.outcome, OpeningOutcome::Opened);
    return namesOf(log.rootItems);
}

} // namespace

// The test relies on 21 records leaving the first page with no room for a terminator, so listing
// must go on into the second page: 21 + 2 = 23 names, the last of the first page at 20 and the
// first of the second at 21.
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
    // The index's second reference points past every page, so that read fails while the first page
    // still lists a0 and a1.
    builder.setPage(index, IndexPage({first, {0x00FFFFFF, 0}}));
    builder.setRootFolderRef(index);
    scratch.write(builder);
    const auto log = scratch.open();
    EXPECT_EQ(namesOf(log.rootItems), (std::vector<std::string>{"a0", "a1"}));
    // The listing does not stop, but its outcome records the problem and names the page and bank
    // that could not be read.
    EXPECT_EQ(log.result.rootOutcome.problem, ReadProblem::Unreadable);
    EXPECT_NE(log.result.rootOutcome.what.find("page 16777215 of bank 0"), std::string::npos)
        << log.result.rootOutcome.what;

    ReadResult whole;
    std::vector<DirItemRecord> items;
    // Reading the directory page on its own succeeds, which shows the error came from the index's
    // bad reference and not from the page holding a0 and a1.
    scratch.storage.ReadFolder(first.page, first.bank, items, BackupStorage::kFolderCapacity, nullptr, &whole);
    EXPECT_TRUE(whole.ok());
}

TEST(Folders, TypeZeroRecordEndsItsPage)
{
    const auto names = listRoot([](ContainerBuilder& b) {
        auto items = files("a", 5);
        // A type 0 record at position 2 stops the page there, so a2, a3 and a4 are never listed.
        items[2].type = 0;
        const PageRef page = b.allocatePage();
        b.setPage(page, DirectoryPage(items));
        return page;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"a0", "a1"}));
}

TEST(Folders, IndexListsRecurseAtEveryLevel)
{
    // Root lists inner and then d3, and inner lists d1 and d2; a depth-first walk gives x0, y0, z0
    // in that order.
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
    // An index whose only reference is another index is still expanded, down to the directory
    // pages of the inner list.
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
    // The index lists itself first; that reference is dropped and only the directory page yields
    // a0.
    const auto selfLoop = listRoot([](ContainerBuilder& b) {
        const PageRef dir = b.allocatePage(), index = b.allocatePage();
        b.setPage(dir, DirectoryPage(files("a", 1)));
        b.setPage(index, IndexPage({index, dir}));
        return index;
    });
    EXPECT_EQ(selfLoop, (std::vector<std::string>{"a0"}));

    // first leads to second and second back to first. The walk reads second's dir (a0), skips the
    // way back to first, then reads first's own dir (a0) again, so loops are cut while repeated
    // directory references are not.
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
        // Neither of the first two references addresses a page in this container, so both are
        // skipped without ending the listing, and the directory page after them is still read.
        b.setPage(index, IndexPage({{0x7FFFFFF0, 0}, {3, 1}, dir}));
        return index;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"a0"}));
}

// Folders whose directory pages begin with stored disks (types 5 and 2), as
// the product lays them out: the folder's index page lists every directory
// page directly, and every item of every page is listed.
TEST(Folders, DirectoryPagesAreListedWhateverTheirFirstItemIs)
{
    // Each case gives a count of items and a function picking each item's type, so item i of the
    // folder gets type(i).
    struct Case {
        const char* name;
        int items;
        uint32_t (*type)(int item);
    };
    // Both cases are meant to fill three directory pages; in the first, the items at 0, 21 and 42
    // are not of type 3, matching where each page would begin if a page held 21 such records.
    const Case cases[] = {
        {"62 items, the first a disk", 62, [](int i) -> uint32_t { return i == 0 || i == 42 ? 5 : i == 21 ? 2 : 3; }},
        {"51 disks", 51, [](int) -> uint32_t { return 5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContainerBuilder builder;
        std::vector<std::string> expected;
        for (int i = 0; i < c.items; ++i) {
            expected.push_back("item" + std::to_string(i));
            builder.addFile("Folder/" + expected.back(), c.type(i), orvane::testing::PatternData(100, uint32_t(i)));
        }
        ScratchContainer scratch;
        scratch.write(builder);
        const auto log = scratch.open();
        ASSERT_EQ(log.result.outcome, OpeningOutcome::Opened);
        ASSERT_EQ(log.rootItems.size(), 1u);
        // The root holds the one folder "Folder", and its children reference is the index that
        // lists the directory pages.
        const PageRef folder = log.rootItems[0].childrenRef();

        std::vector<uint8_t> page(4096);
        const orvane::testing::ScratchPages opened(scratch);
        ReadResult walked;
        // FolderPages returns the directory pages the folder's index lists, so each page's first
        // record can be checked on its own.
        const std::vector<PageRef> pages = IndexedLayout().FolderPages(opened.pages, folder, walked);
        ASSERT_EQ(pages.size(), 3u);
        for (const PageRef& listed : pages) {
            ASSERT_TRUE(opened.pages.ReadPage(listed.page, listed.bank, page.data()).ok());
            // The first little-endian u32 of a directory page is the type of its first record.
            EXPECT_NE(ByteSpan(page.data(), page.size()).u32le(0), 3u) << "each page begins with a disk";
        }
        std::vector<DirItemRecord> items;
        uint64_t found = 0;
        ReadResult outcome;
        // ReadFolder returns the number of items stored, and the found count must agree with it.
        EXPECT_EQ(scratch.storage.ReadFolder(folder.page, folder.bank, items, BackupStorage::kFolderCapacity, &found,
                                             &outcome),
                  c.items);
        EXPECT_EQ(found, uint64_t(c.items));
        EXPECT_TRUE(outcome.ok()) << outcome.what;
        EXPECT_EQ(namesOf(items), expected);
        for (int i = 0; i < c.items; ++i)
            EXPECT_EQ(items[size_t(i)].type(), c.type(i)) << "item " << i;
    }
}

// Containers our tools wrote earlier list such pages through an index page
// of their own: those are expanded, beside pages listed directly.
TEST(Folders, DirectoryPagesListedThroughIndexPagesOfTheirOwnAreRead)
{
    // own is an index listing only first; root lists own beside second and third. Expanding own
    // keeps page order, giving d0, d1, f0, m0, m1.
    const auto names = listRoot([](ContainerBuilder& b) {
        auto disks = files("d", 2);
        for (auto& disk : disks)
            disk.type = 5;
        auto more = files("m", 2);
        more[0].type = 2;
        const PageRef first = b.allocatePage(), second = b.allocatePage(), third = b.allocatePage();
        b.setPage(first, DirectoryPage(disks));
        b.setPage(second, DirectoryPage(files("f", 1)));
        b.setPage(third, DirectoryPage(more));
        const PageRef own = b.allocatePage(), root = b.allocatePage();
        b.setPage(own, IndexPage({first}));
        b.setPage(root, IndexPage({own, second, third}));
        return root;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"d0", "d1", "f0", "m0", "m1"}));
}

// A folder of more directory pages than one index page lists: its vector runs
// over five pages (510, 508, 511, 511 and 60 references) and every page is
// listed once, in order.
TEST(Folders, FolderVectorOverSeveralPagesListsEveryPageInOrder)
{
    // 2100 directory pages, spread over banks 0, 1 and 2 at 1000 per bank, are more than one index
    // page can list.
    constexpr size_t kPages = 2100;
    std::vector<std::string> expected;
    const auto names = listRoot([&](ContainerBuilder& b) {
        std::vector<PageRef> listed;
        for (size_t p = 0; p < kPages; ++p) {
            listed.push_back(b.allocatePage(uint32_t(p / 1000)));
            expected.push_back("p" + std::to_string(p));
            // Each page holds one record, of type 2 or 5 by turn, named after its page number.
            b.setPage(listed.back(), DirectoryPage({{p % 2 ? 5u : 2u, expected.back(), 0, {}}}));
        }
        std::vector<PageRef> chain;
        // The vector's pages go in bank 3, apart from the directory pages they list.
        for (size_t p = 0; p < orvane::testing::pages::vectorPageCount(kPages); ++p)
            chain.push_back(b.allocatePage(3));
        size_t from = 0;
        for (size_t p = 0; p < chain.size(); ++p) {
            std::vector<uint8_t> page(4096);
            // Each vector page takes as many of the remaining references as its capacity allows:
            // 510, then 508, 511, 511, leaving 60 for the fifth, 2100 in all.
            const size_t count = std::min(kPages - from, orvane::testing::pages::vectorPageCapacity(p));
            orvane::testing::pages::writeVectorPage(MutableByteSpan(page.data(), page.size()), chain, p,
                                                    listed.data() + from, count);
            b.setPage(chain[p], page);
            from += count;
        }
        EXPECT_EQ(chain.size(), 5u);
        return chain.front();
    });
    EXPECT_EQ(names, expected);
}

TEST(Folders, LongNamesAreShownUpTo127Bytes)
{
    const auto names = listRoot([](ContainerBuilder& b) {
        auto items = files("a", 1);
        // A 128-byte name is listed cut to its first 127 bytes.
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
    const orvane::testing::ScratchPages scratchPages(scratch);
    const PageStore& opened = scratchPages.pages;
    const uint32_t banks = opened.BankCount();

    // 510 pairs of 8 bytes starting at offset 16 end exactly at byte 4096, so the list is read in
    // full with no terminator.
    std::vector<PageRef> full(510, PageRef{1, 0});
    auto page = IndexPage(full);
    std::vector<PageRef> out;
    EXPECT_EQ(opened.ReadPairList(page.data(), 16, out), 510u);

    // {2, banks} is kept, and {3, banks + 1} stops the list, so 2 references come back and {4, 0}
    // is never reached.
    page = IndexPage({{1, 0}, {2, banks}, {3, banks + 1}, {4, 0}});
    out.clear();
    EXPECT_EQ(opened.ReadPairList(page.data(), 16, out), 2u) << "bank index equal to the count is still listed";
    out.clear();
    // Starting at 4096, or at 4090 with fewer than 8 bytes left, no pair fits and nothing is read
    // past the page.
    EXPECT_EQ(opened.ReadPairList(page.data(), 4096, out), 0u);
    EXPECT_EQ(opened.ReadPairList(page.data(), 4090, out), 0u);

    // Page 0 of bank 0 sits one 4096-byte page after the bank's primary offset.
    EXPECT_EQ(opened.PageOffset(0, 0), opened.BankTable()[0].primaryOffset + 4096);
    // A bank index equal to the bank count gives offset 0, while page 0xFFFFFFFF of bank 0 is
    // reported as unreadable.
    EXPECT_EQ(opened.PageOffset(0, banks), 0u);
    std::vector<uint8_t> buffer(4096);
    const ReadResult pastEnd = opened.ReadPage(0xFFFFFFFF, 0, buffer.data());
    EXPECT_EQ(pastEnd.problem, ReadProblem::Unreadable);
    EXPECT_NE(pastEnd.what.find("page 4294967295 of bank 0"), std::string::npos) << pastEnd.what;
    const ReadResult noBank = opened.ReadPage(0, banks, buffer.data());
    // Reading from a bank that does not exist is reported as Absent, not as Unreadable.
    EXPECT_EQ(noBank.problem, ReadProblem::Absent) << "a bank that does not exist is not a read error";
    EXPECT_TRUE(opened.ReadPage(0, 0, buffer.data()).ok());
}

// Where a vector page's references begin: by its place in the chain and what
// it names at 8 and 16, in the product's form and in our older one.
TEST(Pages, VectorPagesListFromWhereTheirHeaderEnds)
{
    // own is the vector page being read; the cases put own, next, leaf or the all-ones end marker
    // at offsets 0, 8 and 16.
    const PageRef own{9, 1}, next{10, 1}, leaf{40, 1};
    const PageRef end{0xFFFFFFFF, 0xFFFFFFFF};
    struct Case {
        const char* name;
        uint64_t position;
        PageRef at0, at8, at16;
        uint32_t start;
    };
    const Case cases[] = {
        {"the root", 0, next, own, leaf, 16},
        {"the root of one page", 0, end, own, leaf, 16},
        {"second page naming itself and the next", 1, next, own, next, 32},
        {"second and last page naming no pages after it", 1, end, own, end, 32},
        {"fifth page", 4, next, own, next, 32},
        {"third page", 2, next, leaf, leaf, 8},
        {"last page, not naming itself", 3, end, leaf, end, 8},
        {"same page index in another bank is not the page itself", 2, next, {9, 0}, leaf, 8},
        {"older form: names itself, lists a leaf from 16", 1, next, own, leaf, 16},
        {"older form, last page", 2, end, own, leaf, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bytes the case does not set stay 0xFF.
        std::vector<uint8_t> page(4096, 0xFF);
        MutableByteSpan out(page.data(), page.size());
        for (const auto& [at, ref] : {std::make_pair(0u, c.at0), std::make_pair(8u, c.at8), std::make_pair(16u, c.at16)}) {
            out.setU32le(at, ref.page);
            out.setU32le(at + 4, ref.bank);
        }
        // Expected starts follow the cases: 16 at the root, 32 when offset 8 names own and 16
        // names next or end, 8 when offset 8 names another page, and 16 for the older form listing
        // a leaf at 16.
        EXPECT_EQ(MetadataVector::ListStart(page.data(), own, c.position), c.start);
    }
}
