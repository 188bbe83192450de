// The change watch's records: directories by parent and name, or by whole path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Names of every length a record can hold, side by side across the name pages; one too long
// for them is kept by its whole path. Descriptors far apart, and a page of them forgotten
// entirely and used again.
TEST(WatchRecords, NamesOfAnyLengthAndDescriptorsFarApartKeepTheirPlaces)
{
    WatchRecords records;
    const std::size_t lengths[] = {1, 2, 127, 128, 129, 255, 300, 4095, 4096, 4097, 5000};
    std::vector<int> wds;
    auto nameOf = [](int wd, std::size_t length) {
        std::string name(length, 'a' + char(wd % 26));
        name[0] = 'A' + char(wd % 26);
        return name;
    };
    auto lengthOf = [&](int wd) { return lengths[std::size_t(wd) % std::size(lengths)]; };
    // Enough names to fill several pages, each length landing next to the others.
    for (int i = 0; i < 600; ++i) {
        const int wd = i < 300 ? i + 1 : 100000 + i;
        wds.push_back(wd);
        EXPECT_TRUE(records.Record(wd, 3, "/top/" + nameOf(wd, lengthOf(wd))));
    }
    EXPECT_EQ(records.Descriptors(), wds);
    for (int wd : wds) {
        const WatchRecords::Place place = records.PlaceOf(wd);
        if (lengthOf(wd) > 4096) {
            EXPECT_EQ(place.parent, WatchRecords::kNoParent) << wd;
            EXPECT_EQ(place.whole, "/top/" + nameOf(wd, lengthOf(wd))) << wd;
        } else {
            EXPECT_EQ(place.parent, 3u) << wd;
            EXPECT_EQ(place.name, nameOf(wd, lengthOf(wd))) << wd;
        }
    }
    // The far ones all go; their page is used again.
    for (int wd : wds)
        if (wd > 100000)
            records.Forget(wd);
    EXPECT_EQ(records.Size(), 300u);
    EXPECT_FALSE(records.Has(100400));
    EXPECT_TRUE(records.Record(100401, 5, "/top/again"));
    EXPECT_EQ(records.PlaceOf(100401).name, "again");
    EXPECT_EQ(records.PlaceOf(100401).parent, 5u);
    EXPECT_FALSE(records.Has(100402));
    EXPECT_EQ(records.PlaceOf(300).name, nameOf(300, lengthOf(300)));
    // Moved elsewhere, a record's name may be of another size; moved again it reads the same.
    WatchRecords moved = std::move(records);
    EXPECT_EQ(moved.Size(), 301u);
    EXPECT_EQ(moved.PlaceOf(100401).name, "again");
    EXPECT_FALSE(moved.Record(1, 3, "/top/" + nameOf(1, 300)));
    EXPECT_EQ(moved.PlaceOf(1).name, nameOf(1, 300));
}

}  // namespace
