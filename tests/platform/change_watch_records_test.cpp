// The change watch's records: directories by parent and name, or by whole path.
#include <gtest/gtest.h>

#include <string>

#include "platform/change_watch_records.h"

using platform::WatchRecords;

namespace {

// Renames leave old names behind until the names are packed again; every record keeps its
// own name through that, and one recorded again unchanged costs nothing.
TEST(WatchRecords, NamesSurviveRenamesAndPackingAndWholePathsStandApart)
{
    WatchRecords records;
    EXPECT_TRUE(records.Record(1, WatchRecords::kNoParent, "/data/root"));
    const auto name = [](int wd, int round) { return "dir " + std::to_string(wd) + " take " + std::to_string(round); };
    for (int wd = 2; wd < 2002; ++wd)
        EXPECT_TRUE(records.Record(wd, 1, "/data/root/" + name(wd, 0)));
    EXPECT_FALSE(records.Record(2, 1, "/data/root/" + name(2, 0)));
    // Enough renames of the odd ones for the names to be packed several times.
    for (int round = 1; round <= 200; ++round)
        for (int wd = 3; wd < 2002; wd += 2)
            EXPECT_FALSE(records.Record(wd, 7, "/elsewhere/" + name(wd, round)));
    records.Forget(4);
    EXPECT_FALSE(records.Has(4));
    EXPECT_EQ(records.Size(), 2000u);
    for (int wd = 2; wd < 2002; ++wd) {
        if (wd == 4)
            continue;
        const WatchRecords::Place place = records.PlaceOf(wd);
        EXPECT_EQ(place.parent, wd % 2 ? 7u : 1u) << wd;
        EXPECT_EQ(place.name, name(wd, wd % 2 ? 200 : 0)) << wd;
        EXPECT_TRUE(place.whole.empty());
    }
    EXPECT_EQ(records.PlaceOf(1).whole, "/data/root");
    EXPECT_EQ(records.PlaceOf(1).parent, WatchRecords::kNoParent);
    // A directory's record may change between the two kinds.
    records.Record(2, WatchRecords::kNoParent, "/moved/away");
    EXPECT_EQ(records.PlaceOf(2).whole, "/moved/away");
    records.Record(2, 1, "/data/root/back");
    EXPECT_EQ(records.PlaceOf(2).name, "back");
    EXPECT_TRUE(records.PlaceOf(2).whole.empty());
}

}  // namespace
