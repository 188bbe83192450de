// The change watch's records: directories by parent and inode, or by whole path.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/change_watch_records.h"

using platform::WatchRecords;

namespace {

// Inode numbers beyond 32 bits, as some filesystems hand out: a record keeps the low half and
// that it is not all.
uint64_t InodeOf(int wd) { return (uint64_t(wd) << 33) + 1000 + uint64_t(wd); }

// Directories moved between parents keep their own inodes; one recorded again unchanged
// costs nothing; a record may change between the two kinds.
TEST(WatchRecords, ParentsAndInodesSurviveMovesAndWholePathsStandApart)
{
    WatchRecords records;
    EXPECT_TRUE(records.Record(1, WatchRecords::kNoParent, 2, "/data/root"));
    for (int wd = 2; wd < 2002; ++wd)
        EXPECT_TRUE(records.Record(wd, 1, InodeOf(wd), ""));
    EXPECT_FALSE(records.Record(2, 1, InodeOf(2), ""));
    for (int round = 1; round <= 3; ++round)
        for (int wd = 3; wd < 2002; wd += 2)
            EXPECT_FALSE(records.Record(wd, 7 + round, InodeOf(wd), ""));
    records.Forget(4);
    EXPECT_FALSE(records.Has(4));
    EXPECT_EQ(records.Size(), 2000u);
    for (int wd = 2; wd < 2002; ++wd) {
        if (wd == 4)
            continue;
        const WatchRecords::Place place = records.PlaceOf(wd);
        EXPECT_EQ(place.parent, wd % 2 ? 10u : 1u) << wd;
        EXPECT_EQ(place.inode, uint32_t(InodeOf(wd))) << wd;
        EXPECT_FALSE(place.wholeInode) << wd;
        EXPECT_TRUE(place.whole.empty());
    }
    EXPECT_EQ(records.PlaceOf(1).whole, "/data/root");
    EXPECT_EQ(records.PlaceOf(1).parent, WatchRecords::kNoParent);
    EXPECT_EQ(records.PlaceOf(1).inode, 2u);
    EXPECT_TRUE(records.PlaceOf(1).wholeInode);
    struct Case {
        const char* what;
        WatchRecords::Parent parent;
        uint64_t inode;
        std::string whole;
    } cases[] = {
        {"moved out of reach", WatchRecords::kNoParent, InodeOf(2), "/moved/away"},
        {"whole path of another directory", WatchRecords::kNoParent, InodeOf(9), "/moved/away"},
        {"back beside a parent", 1, InodeOf(2), ""},
        {"a parent too large to keep", WatchRecords::kNoParent - 1, 77, "/by/its/path"},
        {"the largest parent kept", 0x7FFFFFFD, 78, ""},
        {"a wide inode beside it", 0x7FFFFFFD, InodeOf(5), ""},
        {"beyond the largest parent kept", 0x7FFFFFFE, 79, "/by/path/again"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(records.Record(2, c.parent, c.inode, c.whole.empty() ? "/unused" : c.whole)) << c.what;
        const WatchRecords::Place place = records.PlaceOf(2);
        EXPECT_EQ(place.inode, uint32_t(c.inode)) << c.what;
        EXPECT_EQ(place.wholeInode, c.inode >> 32 == 0) << c.what;
        EXPECT_EQ(place.whole, c.whole) << c.what;
        EXPECT_EQ(place.parent, c.whole.empty() ? c.parent : WatchRecords::kNoParent) << c.what;
    }
    EXPECT_EQ(records.Size(), 2000u);
}

// Descriptors far apart, whole paths of any length beside them, and a page of descriptors
// forgotten entirely and used again.
TEST(WatchRecords, DescriptorsFarApartKeepTheirPlaces)
{
    WatchRecords records;
    std::vector<int> wds;
    auto wholeOf = [](int wd) { return "/top/" + std::string(std::size_t(wd % 5000), 'a' + char(wd % 26)); };
    for (int i = 0; i < 600; ++i) {
        const int wd = i < 300 ? i + 1 : 100000 + i;
        wds.push_back(wd);
        const WatchRecords::Parent parent = wd % 3 ? 3 : WatchRecords::kNoParent;
        EXPECT_TRUE(records.Record(wd, parent, InodeOf(wd), wholeOf(wd)));
    }
    EXPECT_EQ(records.Descriptors(), wds);
    for (int wd : wds) {
        const WatchRecords::Place place = records.PlaceOf(wd);
        EXPECT_EQ(place.inode, uint32_t(InodeOf(wd))) << wd;
        if (wd % 3) {
            EXPECT_EQ(place.parent, 3u) << wd;
            EXPECT_TRUE(place.whole.empty()) << wd;
        } else {
            EXPECT_EQ(place.parent, WatchRecords::kNoParent) << wd;
            EXPECT_EQ(place.whole, wholeOf(wd)) << wd;
        }
    }
    // The far ones all go; their page is used again.
    for (int wd : wds)
        if (wd > 100000)
            records.Forget(wd);
    EXPECT_EQ(records.Size(), 300u);
    EXPECT_FALSE(records.Has(100400));
    EXPECT_TRUE(records.PlaceOf(100400).whole.empty());
    EXPECT_TRUE(records.Record(100401, 5, 42, ""));
    EXPECT_EQ(records.PlaceOf(100401).inode, 42u);
    EXPECT_TRUE(records.PlaceOf(100401).wholeInode);
    EXPECT_EQ(records.PlaceOf(100401).parent, 5u);
    EXPECT_FALSE(records.Has(100402));
    EXPECT_EQ(records.PlaceOf(300).whole, wholeOf(300));
    // Moved elsewhere, the records read the same.
    WatchRecords moved = std::move(records);
    EXPECT_EQ(moved.Size(), 301u);
    EXPECT_EQ(moved.PlaceOf(100401).inode, 42u);
    EXPECT_EQ(moved.PlaceOf(300).whole, wholeOf(300));
    EXPECT_FALSE(moved.Record(300, 3, InodeOf(300), ""));
    EXPECT_TRUE(moved.PlaceOf(300).whole.empty());
    EXPECT_EQ(moved.PlaceOf(300).parent, 3u);
}

}  // namespace
