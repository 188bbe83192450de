// Labels in every display mode and root format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "framework/tree_ctrl.h"
#include "platform/codepage.h"
#include "sizes/dir_node.h"
#include "sizes/drive_info.h"
#include "sizes/labels.h"
#include "sizes/tree_passes.h"
#include "sizes/view_settings.h"
#include "tests/sizes/fake_drives.h"

using namespace sizes_test;

namespace {

class Labels : public ::testing::Test {
protected:
    // The numbers go in before UseFakeDrives, because building the table is what puts them into
    // the drive records the labels read.
    void SetUp() override
    {
        // C: 2,000,000,000 bytes, 765,432,110 free (cluster 2 keeps both exact).
        SetFakeDrive('C', 2, 382716055, 1000000000);
        SetFakeDrive('A', 0, 0, 0);  // capacity reads 0
        // D: 3 TB, 1 TB free; E: 3 PB, the quotients pass 2,147,483,647 units.
        SetFakeDrive('D', 1000, 1000000000, 3000000000);
        SetFakeDrive('E', 1000000, 1000000000, 3000000000);
        // 2147483648 clusters of 1000 bytes make exactly 2147483648k, one more than a signed
        // 32-bit field holds.
        SetFakeDrive('F', 1000, 0, 2147483648);
        // Bits 0 to 5 ask for A to F. B was given no numbers, so its query fails.
        UseFakeDrives(0x3F);
    }
    // The display mode and root format are global settings that outlive a test, so they are put
    // back along with the real query.
    void TearDown() override
    {
        SetDisplayMode(DisplayMode::Megabytes);
        SetRootFormat(0);
        UseRealDrives();
    }
};

struct LabelCase {
    const char* path;
    uint64_t allocated;
    int mode;   // the display mode's number: 1 kilobytes, 2 megabytes, 3 percent
    int rootFormat;
    const char* label;
};

// C's used bytes are 2,000,000,000 - 765,432,110 = 1,234,567,890. Drive labels cut off the
// remainder, giving 1234567k and 1234M, while percentages are rounded: 61.73 prints as 61.7%.
// Directory megabytes are rounded too, so 123,456,789 bytes print as 123.5M.
TEST_F(Labels, ExactStringsInEveryModeAndRootFormat)
{
    const LabelCase cases[] = {
        {"C:\\", 0, 1, 0, "C:  used: 1234567k free:  765432k total:  2000000k"},
        {"C:\\", 0, 2, 0, "C:  used: 1234M free:  765M total:  2000M"},
        {"C:\\", 0, 3, 0, "C:  used: 61.7% free: 38.3% total:  2000M"},
        {"C:\\", 0, 1, 1, "C:  u: 1234567k f:  765432k t:  2000000k"},
        {"C:\\", 0, 2, 1, "C:  u: 1234M f:  765M t:  2000M"},
        {"C:\\", 0, 3, 1, "C:  u: 61.7% f: 38.3% t:  2000M"},
        {"C:\\", 0, 1, 2, "C:   1234567k /  765432k /  2000000k"},
        {"C:\\", 0, 2, 2, "C:   1234M /  765M /  2000M"},
        {"C:\\", 0, 3, 2, "C:   61.7% / 38.3% /  2000M"},
        // the scanned total never shows in a drive label
        {"C:\\", 999999999, 2, 0, "C:  used: 1234M free:  765M total:  2000M"},
        {"A:\\", 0, 3, 0, "A:  used:  0.0% free:  0.0% total:     0M"},
        {"A:\\", 0, 1, 0, "A:  used:       0k free:       0k total:        0k"},
        {"A:\\", 0, 2, 2, "A:      0M /    0M /     0M"},
        {"C:\\WINDOWS\\", 123456789, 1, 0, "  123456K WINDOWS"},
        {"C:\\WINDOWS\\", 123456789, 2, 0, " 123.5M WINDOWS"},
        {"C:\\WINDOWS\\", 123456789, 3, 0, "  6.2% WINDOWS"},
        {"C:\\NAME\\", 0, 1, 0, "       0K NAME"},
        {"C:\\NAME\\", 0, 2, 0, "  0.0M NAME"},
        {"C:\\NAME\\", 0, 3, 0, "  0.0% NAME"},
        {"A:\\NAME\\", 5000, 3, 0, "  0.0% NAME"},
        {"C:\\FULL\\", 2000000000, 3, 0, " 100.0% FULL"},
        // beyond the signed 32-bit fields: printed in full, widths kept
        {"D:\\", 0, 1, 0, "D:  used: 2000000000k free: 1000000000k total: 3000000000k"},
        {"E:\\", 0, 2, 0, "E:  used: 2000000000M free: 1000000000M total: 3000000000M"},
        {"F:\\", 0, 1, 0, "F:  used: 2147483648k free:       0k total: 2147483648k"},
        {"D:\\BIG\\", 3000000000000ull, 1, 0, " 3000000000K BIG"},
        {"D:\\BIG\\", 3000000000000ull, 2, 0, " 3000000.0M BIG"},
    };
    for (const LabelCase& c : cases) {
        // The path's shape decides which kind of label a case expects: three characters with a
        // colon second, such as "C:\", make a drive node, and a longer path makes a directory
        // node.
        const std::string path = c.path;
        // A drive node's name is its root path, a directory's its own name.
        const std::string name = path.size() == 3 && path[1] == ':' ? path : "NAME";
        std::string dirName = name;
        if (path.find("WINDOWS") != std::string::npos)
            dirName = "WINDOWS";
        else if (path.find("FULL") != std::string::npos)
            dirName = "FULL";
        else if (path.find("BIG") != std::string::npos)
            dirName = "BIG";
        CDirNode node(dirName, path, 0);
        // Replaces the cluster size of the path's drive, so AddFile adds the case's bytes
        // unrounded. With C's cluster of 2, 123,456,789 would become 123,456,790.
        node.GetSize().SetClusterSize(1);
        node.GetSize().AddFile(c.allocated);
        SetDisplayMode(static_cast<DisplayMode>(c.mode));
        SetRootFormat(c.rootFormat);
        EXPECT_EQ(node.FormatLabel(), c.label)
            << c.path << " mode " << c.mode << " root format " << c.rootFormat;
    }
}

// Directory labels are printed by hand on the scan's path: they must be printf's text for
// every total, around the rounding halves too (x.x5 MB, percentages of odd capacities).
TEST_F(Labels, DirectoryLabelsArePrintfsText)
{
    // The fixed totals sit on and beside the points where one decimal of a megabyte changes:
    // 50,000 bytes are 0.05 MB, with 49,999 and 50,001 on either side. The powers of two and ~0ull
    // cover the large end.
    std::vector<uint64_t> totals = {0, 1, 49999, 50000, 50001, 149999, 150000, 250000, 950000,
                                    999999, 9950000, 99950000, 999950000, 1000000000,
                                    1999999999, 2000000000, 4000000000ull, 1ull << 40,
                                    1ull << 52, 1ull << 62, ~0ull, 5000000, 15000000, 45000000};
    // A fixed start value gives the same xorshift sequence in each run, so a failing total can be
    // reproduced.
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 3000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Shifting by 0 to 59 bits spreads the totals over many magnitudes; unshifted values would
        // nearly all be huge.
        totals.push_back(x >> (x % 60));
        // Multiples of 50,000 bytes are steps of 0.05 MB, and the added 0 to 2 bytes land on a
        // half or just above it. The largest is 39999 * 50000 + 2 = 1,999,950,002, which stays
        // within C's capacity.
        totals.push_back((x % 40000) * 50000 + (x % 3));   // near the megabyte halves
    }
    char expected[128];
    // The three drives give percentages of 2 GB, of 3 TB and of a capacity of 0.
    for (const char* path : {"C:\\NAME\\", "D:\\NAME\\", "A:\\NAME\\"}) {
        const CDriveInfo* drive = GetDriveRecord(path[0]);
        const uint64_t capacity = drive ? drive->GetTotalBytes() : 0;
        for (uint64_t total : totals) {
            CDirNode node("NAME", path, 0);
            // Cluster size 1 keeps the total exact. Rounding ~0ull up to a larger cluster would
            // not fit in 64 bits.
            node.GetSize().SetClusterSize(1);
            node.GetSize().AddFile(total);
            for (DisplayMode mode : {DisplayMode::Kilobytes, DisplayMode::Megabytes, DisplayMode::Percent}) {
                SetDisplayMode(mode);
                // The division drops the remainder, so 1999 bytes are 1K. It also brings ~0ull
                // down to 18446744073709551, which fits the signed type that %lld needs. The space
                // flag keeps a blank in the sign's place when the number fills the width.
                if (mode == DisplayMode::Kilobytes)
                    std::snprintf(expected, sizeof expected, "% 8lldK %s",
                                  static_cast<long long>(total / 1000), "NAME");
                else if (mode == DisplayMode::Megabytes)
                    std::snprintf(expected, sizeof expected, "% 5.1fM %s",
                                  static_cast<double>(total) * 0.000001, "NAME");
                else
                    std::snprintf(expected, sizeof expected, "% 5.1f%% %s",
                                  PercentOfDrive(total, capacity), "NAME");
                // ASSERT ends the test at the first mismatch; going on could report thousands of
                // totals for a single formatting error.
                ASSERT_EQ(node.FormatLabel(), expected) << path << " " << total << " mode " << static_cast<int>(mode);
            }
        }
    }
}

TEST_F(Labels, LongestNameIsKeptWhole)
{
    // With the ten characters of "       0K " in front, the label is 269 characters long, so a
    // 260-character buffer would cut it.
    const std::string name(259, 'n');
    CDirNode node(name, "C:\\" + name + "\\", 0);
    SetDisplayMode(DisplayMode::Kilobytes);
    EXPECT_EQ(node.FormatLabel(), "       0K " + name);
}

// The node is made before the numbers change, so a label stored at construction would still show
// 765M free. Refresh updates the existing record in place, and with 0 clusters free the used part
// becomes the full 2000M.
TEST_F(Labels, DriveLabelFollowsRefreshedRecord)
{
    CDirNode node("C:\\", "C:\\", 0);
    SetFakeDrive('C', 2, 0, 1000000000);
    GetDriveRecord('C')->Refresh();
    EXPECT_EQ(node.FormatLabel(), "C:  used: 2000M free:    0M total:  2000M");
}

}  // namespace
