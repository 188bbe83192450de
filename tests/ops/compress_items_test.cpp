// The compress items: their flags, their sections in the settings file, and the table and
// 圧縮 ＞ popup the main window loads, rebuilds and saves.
#include <map>
#include <utility>

#include "tests/ops/ops_window.h"
#include "tests/support/code_page.h"

using namespace ops_test;

namespace {

// Gives the popup as id and text pairs in menu order, so that one comparison covers ids, labels,
// order and count.
std::vector<std::pair<UINT, std::string>> EntriesOf(const CMenu& menu)
{
    std::vector<std::pair<UINT, std::string>> entries;
    for (const MenuEntry& e : menu.Entries())
        entries.emplace_back(e.id, e.text);
    return entries;
}

// The default "<missing>" makes an absent key different from one that is stored with an empty
// value.
std::string Stored(const std::string& section, const std::string& key)
{
    return platform::GetPrivateProfileStringA(section, key, "<missing>", SettingsFile());
}

// Builds one item's section as the program stores it. "Distination" is the key's spelling in the
// settings file, so correcting it here would leave the destination unread.
std::string Section(int n, const std::string& description, int itemType)
{
    return "[CompItem" + std::to_string(n) + "]\nDescription=" + description +
           "\nDistination=D:\\\nSource=.\nItemType=" + std::to_string(itemType) + "\n";
}

class CompressItemsTest : public ::testing::Test {
protected:
    // Each test begins without a settings file. m_window is built with the fixture, before this
    // runs, so the items have to be loaded explicitly in each test.
    void SetUp() override { fs::remove(SettingsFile()); }
    // A window object that is never shown: the table and popup need no window.
    CMainDialog m_window;
};

}  // namespace

TEST(CompressItem, ItemTypeBits)
{
    // Four bits count: 1 is move, 2 is no compression, 4 is include the directory name, 65536 is
    // hide. So 5 sets move and include. Packing drops the other bits: -1 becomes 1 + 2 + 4 + 65536
    // = 65543, while 8, 256 and 0x7FFEFFF8 become 0.
    struct Case {
        int stored;
        int move, noCompress, includeDirName, hide;
        int packed;
    } const cases[] = {
        {65536, 0, 0, 0, 1, 65536}, {5, 1, 0, 1, 0, 5},     {8, 0, 0, 0, 0, 0},
        {256, 0, 0, 0, 0, 0},       {-1, 1, 1, 1, 1, 65543}, {2, 0, 1, 0, 0, 2},
        {0x7FFEFFF8, 0, 0, 0, 0, 0}, {65536 + 7, 1, 1, 1, 1, 65543},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        CCompressItem item("d", "e", c.stored);
        EXPECT_EQ(item.moveAfterCompress, c.move);
        EXPECT_EQ(item.noCompress, c.noCompress);
        EXPECT_EQ(item.includeDirName, c.includeDirName);
        EXPECT_EQ(item.hideFromMenu, c.hide);
        EXPECT_EQ(item.PackItemType(), c.packed);
        // The constructor takes no source, so the item starts with the current directory.
        EXPECT_EQ(item.GetSource(), ".");
    }
}

TEST_F(CompressItemsTest, ProfileRoundTripKeepsKeyOrderAndNormalisesTheType)
{
    // The keys stand in a different order from the one the program writes, and Distination is
    // missing, so that key reads as "ERR".
    WriteSettings("[CompItem4]\nItemType=-1\nSource=S:\\src\\\nDescription=説明 one\n");
    CCompressItem item;
    item.LoadFromProfile(4);
    EXPECT_EQ(item.GetDescription(), "説明 one");
    EXPECT_EQ(item.GetDestination(), "ERR");
    EXPECT_EQ(item.GetSource(), "S:\\src\\");
    EXPECT_EQ(item.PackItemType(), 65543);
    // The file is removed so that the save creates the section from nothing and the key order seen
    // below is the program's own.
    fs::remove(SettingsFile());
    // Loaded from section 4 and saved to 7: the index comes from the caller, not from the item.
    item.SaveToProfile(7);
    EXPECT_EQ(KeysOf("CompItem7"), (std::vector<std::string>{"Description", "Distination", "Source", "ItemType"}));
    EXPECT_EQ(Stored("CompItem7", "ItemType"), "65543");
    EXPECT_EQ(Stored("CompItem7", "Distination"), "ERR");
}

TEST_F(CompressItemsTest, NoSettingsGiveTheTwoDefaultsWrittenAtTheNextSave)
{
    m_window.LoadCompressItems();
    using E = std::vector<std::pair<UINT, std::string>>;
    // The ids start at 4096 and go up by 16 for each slot of the table.
    EXPECT_EQ(EntriesOf(m_window.m_compressMenu), (E{{4096, "圧縮>>カレント"}, {4112, "圧縮>>A:\\[FD]"}}));
    EXPECT_FALSE(fs::exists(SettingsFile()));  // nothing written at start
    m_window.SaveCompressItems();
    EXPECT_EQ(Stored("Compression", "CountOfItem"), "2");
    EXPECT_EQ(Stored("CompItem0", "Description"), "圧縮>>カレント");
    EXPECT_EQ(Stored("CompItem0", "Distination"), ".");
    EXPECT_EQ(Stored("CompItem0", "Source"), ".");
    EXPECT_EQ(Stored("CompItem0", "ItemType"), "2");
    EXPECT_EQ(Stored("CompItem1", "Description"), "圧縮>>A:\\[FD]");
    EXPECT_EQ(Stored("CompItem1", "Distination"), "A:\\");
    EXPECT_EQ(Stored("CompItem1", "ItemType"), "2");
    EXPECT_EQ(KeysOf("CompItem1"), (std::vector<std::string>{"Description", "Distination", "Source", "ItemType"}));
}

// The defaults are program strings: the file holds them in the system code page, as it
// holds the user's own descriptions.
TEST_F(CompressItemsTest, DefaultsAreWrittenInTheActiveCodePage)
{
    using tarnwell::test::DecodedAsUtf8;
    for (platform::CodePage page : {platform::CodePage::Utf8, platform::CodePage::Cp932}) {
        SCOPED_TRACE(tarnwell::test::CodePageName(page));
        tarnwell::test::CodePageScope scope(page);
        fs::remove(SettingsFile());
        // A window made inside the code page scope is used, because the fixture's m_window was
        // built before the page was changed.
        CMainDialog window;
        window.LoadCompressItems();
        window.SaveCompressItems();
        struct Case { std::string section, expected; };
        for (const Case& c : {Case{"CompItem0", "圧縮>>カレント"}, Case{"CompItem1", "圧縮>>A:\\[FD]"}}) {
            const std::string stored = Stored(c.section, "Description");
            EXPECT_EQ(DecodedAsUtf8(stored), c.expected);
            // Looks for the stored bytes in the raw file too, so the check does not rest on the
            // profile reader alone.
            EXPECT_NE(ReadSettings().find("Description=" + stored + "\n"), std::string::npos);
            if (page == platform::CodePage::Utf8) {
                EXPECT_EQ(stored, c.expected);
            }
        }
    }
}

TEST_F(CompressItemsTest, NegativeCountGivesAnEmptyTableAndSavesZero)
{
    // Section 0 exists, so an empty table shows that the negative count prevents any section from
    // being read.
    WriteSettings("[Compression]\nCountOfItem=-3\n" + Section(0, "kept", 2));
    m_window.LoadCompressItems();
    EXPECT_TRUE(m_window.m_compressMenu.IsCreated());
    EXPECT_EQ(m_window.m_compressMenu.GetMenuItemCount(), 0);
    for (CCompressItem* item : m_window.m_compressItems)
        EXPECT_EQ(item, nullptr);
    m_window.SaveCompressItems();
    // The count is worked out from the table when saving; the -3 that was read does not come back.
    EXPECT_EQ(Stored("Compression", "CountOfItem"), "0");
}

TEST_F(CompressItemsTest, MissingSectionGivesAHiddenErrItemWithAllFlags)
{
    // The count promises three items but there are sections for two, so slot 2 is filled from
    // defaults alone.
    WriteSettings("[Compression]\nCountOfItem=3\n" + Section(0, "zero", 2) + Section(1, "one", 3));
    m_window.LoadCompressItems();
    using E = std::vector<std::pair<UINT, std::string>>;
    EXPECT_EQ(EntriesOf(m_window.m_compressMenu), (E{{4096, "zero"}, {4112, "one"}}));
    CCompressItem* err = m_window.m_compressItems[2];
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->GetDescription(), "ERR");
    EXPECT_EQ(err->GetDestination(), "ERR");
    EXPECT_EQ(err->GetSource(), "ERR");
    // The type of a missing section has every flag set, the hide flag among them. That is why the
    // item is in the table but not among the popup entries above.
    EXPECT_EQ(err->PackItemType(), 65543);
    EXPECT_EQ(m_window.m_compressItems[3], nullptr);
}

TEST_F(CompressItemsTest, HiddenItemsLeaveGapsInTheIds)
{
    std::string text = "[Compression]\nCountOfItem=5\n";
    // Items 1 and 3 get 65536 + 2, the hide flag together with no compression.
    for (int i = 0; i < 5; ++i)
        text += Section(i, "item" + std::to_string(i), (i == 1 || i == 3) ? 65536 + 2 : 2);
    WriteSettings(text);
    m_window.LoadCompressItems();
    using E = std::vector<std::pair<UINT, std::string>>;
    // An id depends on the slot and not on the position in the popup: 4096 + 16 * 2 = 4128 for
    // item 2 and 4096 + 16 * 4 = 4160 for item 4. A chosen id therefore still leads to the right
    // slot when items are hidden.
    const E expected{{4096, "item0"}, {4128, "item2"}, {4160, "item4"}};
    EXPECT_EQ(EntriesOf(m_window.m_compressMenu), expected);
    // Building again must replace the entries; appending would show each of them twice.
    m_window.BuildCompressPopup();
    EXPECT_EQ(EntriesOf(m_window.m_compressMenu), expected);
    // The popup follows the table after the editor changed it.
    m_window.m_compressItems[3]->hideFromMenu = 0;
    m_window.m_compressItems[0]->SetDescription("renamed");
    m_window.BuildCompressPopup();
    EXPECT_EQ(EntriesOf(m_window.m_compressMenu),
              (E{{4096, "renamed"}, {4128, "item2"}, {4144, "item3"}, {4160, "item4"}}));
}

TEST_F(CompressItemsTest, ShrinkingCountLeavesTheOldSectionsAsTheyWere)
{
    std::string text = "[Compression]\nCountOfItem=5\n";
    for (int i = 0; i < 5; ++i)
        text += Section(i, "item" + std::to_string(i), 2);
    WriteSettings(text);
    m_window.LoadCompressItems();
    // The table holds plain owning pointers, so an item is removed by deleting it and clearing its
    // slot. A slot left uncleared would be read by the save below.
    delete m_window.m_compressItems[4];
    delete m_window.m_compressItems[3];
    m_window.m_compressItems[4] = m_window.m_compressItems[3] = nullptr;
    m_window.SaveCompressItems();
    EXPECT_EQ(Stored("Compression", "CountOfItem"), "3");
    // Saving writes the sections of the items it has and does not delete the surplus ones, so a
    // larger count would find them again.
    EXPECT_EQ(Stored("CompItem3", "Description"), "item3");
    EXPECT_EQ(Stored("CompItem4", "Description"), "item4");
    EXPECT_EQ(Stored("CompItem4", "Distination"), "D:\\");
}

TEST_F(CompressItemsTest, CountAboveThirtyLoadsTheFirstThirty)
{
    // One section more than the table has slots, so the limit has to come from the table and not
    // from the end of the file.
    std::string text = "[Compression]\nCountOfItem=31\n";
    for (int i = 0; i < 31; ++i)
        text += Section(i, "item" + std::to_string(i), 2);
    WriteSettings(text);
    m_window.LoadCompressItems();
    EXPECT_EQ(m_window.m_compressMenu.GetMenuItemCount(), 30);
    // The last slot is 29, and 4096 + 16 * 29 = 4560.
    EXPECT_EQ(m_window.m_compressMenu.GetMenuItemID(29), 4560u);
    ASSERT_NE(m_window.m_compressItems[29], nullptr);
    EXPECT_EQ(m_window.m_compressItems[29]->GetDescription(), "item29");
    m_window.SaveCompressItems();
    // The stored count becomes the number of items really held, so 31 is replaced.
    EXPECT_EQ(Stored("Compression", "CountOfItem"), "30");
}
