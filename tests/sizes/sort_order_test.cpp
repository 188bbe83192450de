// The two sort comparisons.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/tree_ctrl.h"
#include "platform/codepage.h"
#include "sizes/dir_node.h"
#include "sizes/drive_info.h"
#include "sizes/sort_order.h"
#include "sizes/tree_passes.h"
#include "sizes/view_settings.h"
#include "tests/sizes/fake_drives.h"

using namespace sizes_test;

namespace {

class SortOrders : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetFakeDrive('C', 4096, 1, 2);
        UseFakeDrives(1u << 2);
    }
    void TearDown() override
    {
        platform::SetActiveCodePage(platform::CodePage::Utf8);
        UseRealDrives();
    }
    static int ByName(const std::string& a, const std::string& b)
    {
        CDirNode na(a, "C:\\" + a + "\\", 0), nb(b, "C:\\" + b + "\\", 0);
        return CompareByName(reinterpret_cast<intptr_t>(&na), reinterpret_cast<intptr_t>(&nb), 0);
    }
};

int BySize(const CDirNode& a, const CDirNode& b)
{
    return CompareBySize(reinterpret_cast<intptr_t>(&a), reinterpret_cast<intptr_t>(&b), 0);
}

TEST_F(SortOrders, BySizeLargerFirstAndNeverEqual)
{
    CDirNode big("BIG", "C:\\BIG\\", 0), small("SMALL", "C:\\SMALL\\", 0),
        same("SAME", "C:\\SAME\\", 0);
    big.GetSize().AddFile(8192);
    small.GetSize().AddFile(4096);
    same.GetSize().AddFile(4096);
    EXPECT_EQ(BySize(big, small), -1);
    EXPECT_EQ(BySize(small, big), 1);
    EXPECT_EQ(BySize(small, same), 1);
    EXPECT_EQ(BySize(same, small), 1);
}

// Choosing the size order again during a scan: totals that grew without their items being
// relabelled are sorted by what they are now.
TEST_F(SortOrders, ResortByGrownTotalsThatNoItemReported)
{
    CTreeCtrl tree;
    HTREEITEM drive = tree.InsertItem("C:");
    CDirNode a("A", "C:\\A\\", 0), b("B", "C:\\B\\", 0), c("C", "C:\\C\\", 0);
    a.GetSize().AddFile(3 * 4096);
    b.GetSize().AddFile(2 * 4096);
    c.GetSize().AddFile(1 * 4096);
    for (CDirNode* node : {&c, &b, &a})
        tree.InsertItem(TVIF_TEXT | TVIF_PARAM, node->GetName(), 0, 0, 0, 0, reinterpret_cast<LPARAM>(node),
                        drive, TVI_LAST);
    auto order = [&] {
        std::string names;
        for (HTREEITEM i = tree.GetChildItem(drive); i; i = tree.GetNextSiblingItem(i))
            names += tree.GetItemText(i);
        return names;
    };
    SortOrder before = GetSortOrder();
    SetSortOrder(&CompareBySize);
    ResortTree(tree, nullptr);
    EXPECT_EQ(order(), "ABC");
    c.GetSize().AddFile(10 * 4096);   // the scanner adds to a directory still being listed
    ResortTree(tree, nullptr);
    EXPECT_EQ(order(), "CAB");
    SetSortOrder(before);
    tree.DeleteAllItems();
}

struct NameCase {
    const char* a;
    const char* b;
    int result;
};

void ExpectNames(int (*byName)(const std::string&, const std::string&),
                 std::initializer_list<NameCase> cases)
{
    for (const NameCase& c : cases) {
        EXPECT_EQ(byName(c.a, c.b), c.result) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(byName(c.b, c.a), -c.result) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

// Cases that hold in every code page.
const std::initializer_list<NameCase> kCommonNames = {
    {"abc", "ABC", 0}, {"a", "B", -1},  {"_TMP", "APPS", -1}, {"ab", "abc", -1},
    {"", "a", -1},     {"Zz", "zZ", 0}, {"a.b", "A.B", 0},    {"1", "A", -1},
};

TEST_F(SortOrders, ByNameUtf8)
{
    platform::SetActiveCodePage(platform::CodePage::Utf8);
    ExpectNames(&ByName, kCommonNames);
    ExpectNames(&ByName, {
                             {"\xEF\xBD\x81", "\xEF\xBC\xA1", 0},    // full-width a / A
                             {"\xEF\xBC\xA1", "\xEF\xBD\x82", -1},   // full-width A before b
                             {"z", "\xEF\xBD\x81", -1},              // ASCII before full-width
                             {"\xE3\x82\xA2", "\xE3\x82\xA4", -1},   // katakana a, i
                             {"a\xE3\x82", "A", 1},                  // a cut-off sequence is kept
                         });
}

TEST_F(SortOrders, ByNameCp932)
{
    platform::SetActiveCodePage(platform::CodePage::Cp932);
    ExpectNames(&ByName, kCommonNames);
    ExpectNames(&ByName, {
                             {"\x82\x81", "\x82\x60", 0},      // full-width a / A
                             {"\x82\x60", "\x82\x82", -1},     // full-width A before b
                             // trail bytes in A-Z are not letters: katakana a (83 41) and
                             // small ya (83 61) differ
                             {"\x83\x41", "\x83\x61", -1},
                             // second byte 0x5C: one character, not a backslash
                             {"\x83\x5C" "A", "\x83\x5C" "a", 0},
                             {"\x95\x5C", "\x95\x5D", -1},
                             {"z", "\xB1", -1},                // half-width katakana after ASCII
                             {"A\x83", "a", 0},                // a lone lead byte at the end
                         });
}

}  // namespace
