// The disks offered beside a stored disk: found by their lister only when
// first asked for, once however many threads ask, each opened at most once,
// and no more than the bound however many the lister finds.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "LvmPeerDisks.h"
#include "MemorySource.h"

namespace {

using orvane::LvmPeerDisks;

// Each call counts itself in opened, which is held by reference and must outlive the opener. A
// failing opener sets problem and returns null; a working one gives a 4096-byte memory source.
LvmPeerDisks::Opener opener(std::atomic<int>& opened, bool works)
{
    return [&opened, works](std::string& problem) -> std::shared_ptr<const orvane::ByteSource> {
        ++opened;
        if (!works) {
            problem = "not readable";
            return nullptr;
        }
        return std::make_shared<orvane::MemorySource>(std::vector<uint8_t>(4096, 7));
    };
}

} // namespace

TEST(LvmPeerDisks, ListsOnFirstUseOnceAndOpensEachDiskOnce)
{
    std::atomic<int> listed{0}, opened{0};
    LvmPeerDisks peers("disks/disk0.img", [&] {
        ++listed;
        std::vector<std::pair<std::string, LvmPeerDisks::Opener>> offered;
        offered.emplace_back("disks/disk1.img", opener(opened, true));
        offered.emplace_back("disks/disk2.img", opener(opened, false));
        return offered;
    });
    EXPECT_EQ(listed, 0) << "making the peers reads nothing";

    // Four threads ask at once. One listing and two opens afterwards show the list is made once,
    // each disk is opened once, and the failing disk's problem is given again without a second
    // open.
    std::vector<std::thread> askers;
    for (int i = 0; i < 4; ++i)
        askers.emplace_back([&] {
            std::string problem;
            EXPECT_EQ(peers.count(), 2u);
            EXPECT_NE(peers.open(0, problem), nullptr);
            EXPECT_EQ(peers.open(1, problem), nullptr);
            EXPECT_EQ(problem, "not readable") << "the same problem each time";
        });
    for (std::thread& asker : askers)
        asker.join();
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(peers.name(1), "disks/disk2.img");
}

TEST(LvmPeerDisks, KeepsNoMoreThanTheBoundOfWhatTheListerFinds)
{
    std::atomic<int> opened{0};
    LvmPeerDisks peers("disk0.img", [&] {
        std::vector<std::pair<std::string, LvmPeerDisks::Opener>> offered;
        // Five more than the bound are offered.
        for (size_t i = 0; i < LvmPeerDisks::kMaxDisks + 5; ++i)
            offered.emplace_back("disk" + std::to_string(i + 1) + ".img", opener(opened, true));
        return offered;
    });
    EXPECT_EQ(peers.count(), LvmPeerDisks::kMaxDisks);
    // A full set refuses add, and index kMaxDisks is past the last kept disk.
    EXPECT_FALSE(peers.add("one more.img", opener(opened, true)));
    std::string problem;
    EXPECT_EQ(peers.open(LvmPeerDisks::kMaxDisks, problem), nullptr);
    // Counting, refusing and the out-of-range open open nothing.
    EXPECT_EQ(opened, 0);
}
