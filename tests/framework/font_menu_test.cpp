// Font descriptions to Qt and back, the font dialog through the seam, popup menus.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontDatabase>
#include <QStringList>

#include "framework/font.h"
#include "framework/font_qt.h"
#include "framework/menu.h"
#include "framework/seam.h"
#include "tests/framework/test_dialogs.h"

namespace {

LOGFONTA Make(LONG height, LONG weight, BYTE italic, BYTE underline, BYTE strike, BYTE charset,
              BYTE pitch, const char* face, LONG escapement = 0)
{
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strike;
    lf.lfCharSet = charset;
    lf.lfPitchAndFamily = pitch;
    lf.lfEscapement = escapement;
    lf.lfOutPrecision = 3;
    lf.lfClipPrecision = 2;
    lf.lfQuality = 1;
    SetFaceName(lf, face);
    return lf;
}

TEST(FontTest, DescriptionsSurviveTheRoundTrip)
{
    std::vector<LOGFONTA> cases{
        Make(-12, 400, 0, 0, 0, SHIFTJIS_CHARSET, 0x31, "ＭＳ ゴシック"),
        Make(-16, 700, 1, 1, 1, DEFAULT_CHARSET, 0x22, "DejaVu Sans", 900),
        Make(-9, 0, 0, 0, 0, 0, 0, "ＭＳ Ｐゴシック"),
        Make(20, 300, 0, 1, 0, 0, FIXED_PITCH | FF_MODERN, "DejaVu Sans Mono"),
    };
    for (const LOGFONTA& lf : cases) {
        QFont font = framework::ToQFont(lf);
        EXPECT_EQ(framework::FromQFont(font, &lf), lf) << lf.lfFaceName;
    }
    // The mapping itself: negative height is the pixel size, weight and effects carry over.
    QFont bold = framework::ToQFont(cases[1]);
    EXPECT_EQ(bold.pixelSize(), 16);
    EXPECT_EQ(bold.weight(), QFont::Bold);
    EXPECT_TRUE(bold.italic() && bold.underline() && bold.strikeOut());
    LOGFONTA fresh = framework::FromQFont(bold);
    EXPECT_EQ(fresh.lfHeight, -16);
    EXPECT_EQ(fresh.lfWeight, 700);
    EXPECT_EQ(fresh.lfItalic, 1);
    EXPECT_EQ(GetFaceName(fresh), "DejaVu Sans");
    // A changed font keeps what Qt cannot hold.
    QFont bigger = bold;
    bigger.setPixelSize(24);
    LOGFONTA changed = framework::FromQFont(bigger, &cases[1]);
    EXPECT_EQ(changed.lfHeight, -24);
    EXPECT_EQ(changed.lfEscapement, 900);
    EXPECT_EQ(changed.lfPitchAndFamily, 0x22);
}

TEST(FontTest, ExtremeDescriptionsGiveABoundedFont)
{
    for (LONG height : {LONG(-2147483647 - 1), LONG(2147483647), LONG(-1000000)}) {
        LOGFONTA lf = Make(height, 2147483647, 0, 0, 0, 0, 0, "DejaVu Sans");
        lf.lfWidth = 2147483647;
        QFont font = framework::ToQFont(lf);
        EXPECT_GE(font.pixelSize(), 1) << height;
        EXPECT_LE(font.pixelSize(), 16384) << height;
        EXPECT_LE(font.stretch(), 4000);
        EXPECT_EQ(framework::FromQFont(font, &lf), lf);   // still given back unchanged
    }
}

TEST(FontTest, FaceNamesAreCutWithoutSplittingACharacter)
{
    LOGFONTA lf{};
    std::string face;
    for (int i = 0; i < 12; ++i)
        face += "ゴ";   // three bytes each
    SetFaceName(lf, face);
    EXPECT_EQ(GetFaceName(lf), face.substr(0, 30));
}

TEST(FontTest, TemplateFacesResolveToJapaneseFaces)
{
    if (!QFontDatabase::families().contains("IPAGothic"))
        GTEST_SKIP() << "IPAGothic is not installed";
    QFont font = framework::ToQFont(Make(-12, 400, 0, 0, 0, 0, 0, "ＭＳ ゴシック"));
    EXPECT_EQ(QFontInfo(font).family().toStdString(), "IPAGothic");
}

TEST(FontTest, FontDialogIsAnsweredThroughTheSeam)
{
    ScriptedSeam seam;
    LOGFONTA chosen = Make(-14, 700, 0, 0, 0, 0, 0, "DejaVu Sans");
    seam.fontAnswers = {chosen, std::nullopt};
    LOGFONTA lf = Make(-12, 400, 0, 0, 0, 0, 0, "ＭＳ ゴシック");
    LOGFONTA initial = lf;
    EXPECT_TRUE(ChooseFont(nullptr, lf));
    EXPECT_EQ(lf, chosen);
    EXPECT_FALSE(ChooseFont(nullptr, lf));
    EXPECT_EQ(lf, chosen);   // cancel changes nothing
    ASSERT_EQ(seam.fontDialogs.size(), 2u);
    EXPECT_EQ(seam.fontDialogs[0], initial);
}

TEST(MenuTest, CheckMarksAndTheChosenCommand)
{
    CMenu menu;
    EXPECT_EQ(menu.GetMenuItemCount(), -1);
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 1040, "％表示");
    menu.AppendMenu(MF_STRING, 1056, "Ｍ表示");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, 1104, "ルート");
    EXPECT_EQ(menu.GetMenuItemCount(), 4);
    EXPECT_EQ(menu.CheckMenuItem(1056, MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(menu.CheckMenuItem(1056, MF_CHECKED), MF_CHECKED);
    EXPECT_EQ(menu.CheckMenuItem(9999, MF_CHECKED), static_cast<UINT>(-1));
    std::vector<MenuEntry> entries = menu.Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_FALSE(entries[0].IsChecked());
    EXPECT_TRUE(entries[1].IsChecked());
    EXPECT_TRUE(entries[2].IsSeparator());
    EXPECT_EQ(entries[3].text, "ルート");
    EXPECT_EQ(menu.GetMenuItemID(2), 0u);
    menu.CheckMenuItem(1056, MF_UNCHECKED);
    EXPECT_FALSE(menu.GetMenuState(1056, MF_BYCOMMAND) & MF_CHECKED);

    // The chosen entry's id goes to the owner's command handling.
    fwtest::RegisterTestTemplate();
    fwtest::TestDialog owner;
    ASSERT_TRUE(owner.Create());
    int seenX = 0;
    SetPopupMenuHookForTest([&](const CMenu& shown, int x, int) -> UINT {
        seenX = x;
        return shown.GetMenuItemID(3);
    });
    EXPECT_TRUE(menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_LEFTBUTTON, 321, 10, &owner));
    SetPopupMenuHookForTest(nullptr);
    EXPECT_EQ(seenX, 321);
    EXPECT_EQ(owner.commands, std::vector<int>{1104});
    owner.DestroyWindow();
    menu.DestroyMenu();
    EXPECT_EQ(menu.GetMenuItemCount(), -1);
}

} // namespace
