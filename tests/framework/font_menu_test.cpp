// Font descriptions to Qt and back, the font dialog through the seam, popup menus.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QFontDatabase>
#include <QStringList>

#include "framework/font.h"
#include "framework/font_qt.h"
#include "framework/menu_internal.h"
#include "tests/framework/test_dialogs.h"
#include "tests/support/scripted_seam.h"

namespace {

// Fields without a parameter stay zero, except for the precision and quality values, which are
// non-zero so that a conversion dropping them shows up in a comparison.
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
        // The second argument supplies what a QFont has no room for: the sign of height 20 or an
        // escapement of 900 cannot be read back from the font alone.
        EXPECT_EQ(framework::FromQFont(font, &lf), lf) << lf.lfFaceName;
    }
    // The mapping itself: negative height is the pixel size, weight and effects carry over.
    QFont bold = framework::ToQFont(cases[1]);
    EXPECT_EQ(bold.pixelSize(), 16);
    EXPECT_EQ(bold.weight(), QFont::Bold);
    EXPECT_TRUE(bold.italic() && bold.underline() && bold.strikeOut());
    // Without an original description only what the font holds comes back, and the height takes
    // the negative, pixel-size form.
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
    // The smallest value is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit
    // int. For the same reason its sign cannot simply be flipped to get a pixel size.
    for (LONG height : {LONG(-2147483647 - 1), LONG(2147483647), LONG(-1000000)}) {
        LOGFONTA lf = Make(height, 2147483647, 0, 0, 0, 0, 0, "DejaVu Sans");
        lf.lfWidth = 2147483647;
        QFont font = framework::ToQFont(lf);
        EXPECT_GE(font.pixelSize(), 1) << height;
        EXPECT_LE(font.pixelSize(), 16384) << height;
        // The enormous lfWidth must not push the stretch past 4000, the upper limit of QFont.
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
    // Of the 36 bytes offered, LOGFONTA has room for 31 and the terminating zero. Byte 31 would be
    // the first of a three-byte character, so the cut falls back to 30, ten whole characters.
    SetFaceName(lf, face);
    EXPECT_EQ(GetFaceName(lf), face.substr(0, 30));
}

TEST(FontTest, TemplateFacesResolveToJapaneseFaces)
{
    if (!QFontDatabase::families().contains("IPAGothic"))
        GTEST_SKIP() << "IPAGothic is not installed";
    QFont font = framework::ToQFont(Make(-12, 400, 0, 0, 0, 0, 0, "ＭＳ ゴシック"));
    // QFontInfo reports the font actually matched, while the QFont itself only tells what was
    // requested.
    EXPECT_EQ(QFontInfo(font).family().toStdString(), "IPAGothic");
}

TEST(FontTest, FontDialogIsAnsweredThroughTheSeam)
{
    ScriptedSeam seam;
    LOGFONTA chosen = Make(-14, 700, 0, 0, 0, 0, 0, "DejaVu Sans");
    // The seam gives its answers in order: a chosen font to the first ChooseFont call, then no
    // value, which counts as cancel.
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

// The real font dialog, driven by act once it is shown; returns ChooseFont's answer.
BOOL RunRealFontDialog(LOGFONTA& lf, const std::function<void(QFontDialog&)>& act)
{
    // Overrides none of the seam's calls, so the base class behaviour, the real dialog, is what
    // runs. The destructor unregisters the object, so no pointer to it stays behind when the
    // function returns.
    struct RealDialogs : UiSeam {
        RealDialogs() { SetUiSeam(this); }
        ~RealDialogs() override { SetUiSeam(nullptr); }
    } real;
    bool acted = false;
    // ChooseFont blocks in its own event loop, so the dialog can only be reached from a timer that
    // fires inside it. poll re-arms itself every 10 ms until a visible font dialog is found, then
    // acts once and stops. The timer's copy refers to locals of this function, which stay alive
    // during the blocking call.
    std::function<void()> poll = [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFontDialog*>(w); dialog && dialog->isVisible()) {
                acted = true;
                act(*dialog);
                return;
            }
        QTimer::singleShot(10, poll);
    };
    QTimer::singleShot(10, poll);
    BOOL result = ChooseFont(nullptr, lf);
    EXPECT_TRUE(acted);
    return result;
}

// The dialog's lists of faces and styles and its size box, as the user sees them.
struct FontDialogParts {
    QListView* faces = nullptr;
    QListView* styles = nullptr;
    QLineEdit* size = nullptr;
};

// Tells the widgets apart by structure: the first list made holds the faces, the second the
// styles, and the size box is the line edit with a validator. Parts not found stay null.
FontDialogParts PartsOf(QFontDialog& d)
{
    FontDialogParts parts;
    const QList<QListView*> lists = d.findChildren<QListView*>();   // in the order made
    if (lists.size() >= 2) {
        parts.faces = lists[0];
        parts.styles = lists[1];
    }
    for (QLineEdit* edit : d.findChildren<QLineEdit*>())
        if (edit->validator())
            parts.size = edit;
    return parts;
}

QString CurrentText(QListView* list)
{
    return list ? list->currentIndex().data().toString() : QString();
}

// A click on the row of text in list.
void ClickRow(QListView* list, const QString& text)
{
    const QModelIndexList rows =
        list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly);
    ASSERT_FALSE(rows.isEmpty()) << text.toStdString();
    // A row out of view has its rectangle outside the viewport, where the click would miss it, so
    // the list is scrolled first.
    list->scrollTo(rows.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(rows.first()).center());
}

// The user's hands: a click into the size box, a new size typed, Return for OK.
void TypeSizeAndConfirm(QFontDialog& d, const char* size)
{
    // Keyboard focus depends on the window being active, which a freshly shown dialog may not be
    // yet.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    QLineEdit* box = PartsOf(d).size;
    ASSERT_TRUE(box);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->hasFocus());
    // Ctrl+A selects the old size, so the typed digits replace it instead of being added to it.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, size);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FALSE(d.isVisible()) << "Return did not close the dialog";
    // A dialog left open would keep ChooseFont from returning and hang the test, so it is closed
    // once the failure is recorded.
    if (d.isVisible())
        d.reject();
}

LONG PixelsOfPoints(int points)
{
    // An inch has 72 points. At 96 dpi, 20 points are 26.67 pixels, giving -27, and 14 points are
    // 18.67, giving -19.
    return -static_cast<LONG>(std::lround(points * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 72.0));
}

// The dialog starts on the style of the stored weight and slant (not on the face's first
// style), so a change of the size alone stores the weight and slant as they were; the face
// stored is the one chosen in the list, also where the font in use was the template's face
// that stands for it.
TEST(FontTest, FontDialogStoresTheStyleAndFaceAsChosen)
{
    const QString mono = QStringLiteral("DejaVu Sans Mono");
    if (QFontDatabase::styles(mono).size() < 4)
        GTEST_SKIP() << "DejaVu Sans Mono with its four styles is not installed";
    // The last case has weight 0, which names no particular weight: it shows as Book and is stored
    // as 400.
    struct Case { LONG weight; BYTE italic; const char* style; } cases[] = {
        {400, 0, "Book"}, {400, 1, "Oblique"}, {700, 0, "Bold"}, {700, 1, "Bold Oblique"}, {0, 0, "Book"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        LOGFONTA lf = Make(-19, c.weight, c.italic, 0, 0, DEFAULT_CHARSET, FIXED_PITCH | FF_MODERN, "DejaVu Sans Mono");
        QString shown;
        EXPECT_TRUE(RunRealFontDialog(lf, [&](QFontDialog& d) {
            shown = CurrentText(PartsOf(d).styles);
            TypeSizeAndConfirm(d, "20");
        }));
        EXPECT_EQ(shown.toStdString(), c.style);
        EXPECT_EQ(lf.lfHeight, PixelsOfPoints(20));
        EXPECT_EQ(lf.lfWeight, c.weight == 0 ? 400 : c.weight);
        EXPECT_EQ(lf.lfItalic, c.italic);
        EXPECT_EQ(GetFaceName(lf), "DejaVu Sans Mono");
    }

    if (!QFontDatabase::families().contains("IPAGothic"))
        GTEST_SKIP() << "IPAGothic is not installed";
    // Two ways to arrive at the same face. From the template's name the list may already stand on
    // IPAGothic, so the click need not change the selection, yet the stored name must still become
    // the one picked. From the other face the click is a real change.
    for (const char* from : {"ＭＳ ゴシック", "DejaVu Sans Mono"}) {
        SCOPED_TRACE(from);
        LOGFONTA lf = Make(-16, 400, 0, 0, 0, SHIFTJIS_CHARSET, 0x31, from);
        EXPECT_TRUE(RunRealFontDialog(lf, [&](QFontDialog& d) {
            ClickRow(PartsOf(d).faces, QStringLiteral("IPAGothic"));
            EXPECT_EQ(d.currentFont().family().toStdString(), "IPAGothic");
            TypeSizeAndConfirm(d, "14");
        }));
        EXPECT_EQ(GetFaceName(lf), "IPAGothic");
        EXPECT_EQ(lf.lfHeight, PixelsOfPoints(14));
        EXPECT_EQ(lf.lfItalic, 0);
    }
}

TEST(FontTest, FontDialogStartsOnTheFaceTheSubstituteNameStandsFor)
{
    const LOGFONTA start = Make(-16, 400, 0, 0, 0, SHIFTJIS_CHARSET, 0x31, "ＭＳ ゴシック");
    // The matched face is looked up rather than named, so the test holds whichever installed font
    // stands in for the template's face.
    const QString installed = QFontInfo(framework::ToQFont(start)).family();

    // OK without changes keeps the font as it was, under the name of the face it showed.
    LOGFONTA lf = start;
    QString shownFamily, cancelText;
    EXPECT_TRUE(RunRealFontDialog(lf, [&](QFontDialog& d) {
        shownFamily = d.currentFont().family();
        // The button is found by its role, since its text is the thing being checked.
        for (QPushButton* b : d.findChildren<QPushButton*>())
            if (d.findChild<QDialogButtonBox*>()->buttonRole(b) == QDialogButtonBox::RejectRole)
                cancelText = b->text();
        d.accept();
    }));
    EXPECT_EQ(shownFamily, installed);
    // Only the face name may differ from the start: height, weight, character set, pitch and the
    // rest are compared as well.
    LOGFONTA asShown = start;
    SetFaceName(asShown, installed.toStdString());
    EXPECT_EQ(lf, asShown);
    EXPECT_EQ(cancelText.toStdString(), "キャンセル");   // the toolkit speaks Japanese

    // Another size of the same face: the face as chosen, its pitch as the caller knew it.
    lf = start;
    EXPECT_TRUE(RunRealFontDialog(lf, [&](QFontDialog& d) {
        QFont bigger = d.currentFont();
        bigger.setPointSize(bigger.pointSize() + 6);
        d.setCurrentFont(bigger);
        d.accept();
    }));
    EXPECT_EQ(GetFaceName(lf), installed.toStdString());
    // Heights are negative, so the larger font has the smaller number: -24 is less than -16.
    EXPECT_LT(lf.lfHeight, start.lfHeight);
    EXPECT_EQ(lf.lfPitchAndFamily, start.lfPitchAndFamily);

    lf = start;
    EXPECT_FALSE(RunRealFontDialog(lf, [](QFontDialog& d) { d.reject(); }));
    EXPECT_EQ(lf, start);
}

// A face clicked in the list starts on the style nearest to the font in use, also where the
// face lists an italic or an oblique style first (the toolkit would take that one).
TEST(FontTest, AFacePickedInTheListStaysUpright)
{
    auto slant = [](const QString& family, const QString& style) {
        return QFontDatabase::font(family, style, 12).style();
    };
    std::map<QFont::Style, QString> faces;   // a face per slant of its first style
    for (const QString& family : QFontDatabase::families()) {
        const QStringList styles = QFontDatabase::styles(family);
        if (styles.size() < 2 || slant(family, styles.first()) == QFont::StyleNormal)
            continue;
        // An upright style must exist too, or staying upright would be impossible. try_emplace
        // keeps the first face found for a slant, so further upright styles and later families
        // change nothing.
        for (const QString& style : styles)
            if (slant(family, style) == QFont::StyleNormal)
                faces.try_emplace(slant(family, styles.first()), family);
    }
    if (faces.empty())
        GTEST_SKIP() << "no installed face lists a slanted style first";

    for (const auto& entry : faces) {
        const QString& face = entry.second;
        LOGFONTA lf = Make(-16, 400, 0, 0, 0, SHIFTJIS_CHARSET, 0x31, "ＭＳ ゴシック");
        EXPECT_TRUE(RunRealFontDialog(lf, [&](QFontDialog& d) {
            for (QListView* list : d.findChildren<QListView*>()) {
                const QModelIndexList rows = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                                                                  face, 1, Qt::MatchExactly);
                if (rows.isEmpty())
                    continue;
                list->scrollTo(rows.first());
                const QPoint pos = list->visualRect(rows.first()).center();
                // The events go straight to the viewport, without waiting for an active window. On
                // release the set of held buttons is empty, because Qt reports the state after the
                // event.
                for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                    QMouseEvent event(type, pos, list->viewport()->mapToGlobal(pos), Qt::LeftButton,
                                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                      Qt::NoModifier);
                    QApplication::sendEvent(list->viewport(), &event);
                }
                break;
            }
            // Work queued by the click is run before the dialog is accepted.
            QCoreApplication::processEvents();
            d.accept();
        }));
        EXPECT_EQ(GetFaceName(lf), face.toStdString());
        EXPECT_EQ(lf.lfItalic, 0) << face.toStdString();
    }
}

TEST(MenuTest, CheckMarksAndTheChosenCommand)
{
    CMenu menu;
    // A count of -1 means that no menu exists, as opposed to an empty one; DestroyMenu brings this
    // state back.
    EXPECT_EQ(menu.GetMenuItemCount(), -1);
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 1040, "％表示");
    menu.AppendMenu(MF_STRING, 1056, "Ｍ表示");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, 1104, "ルート");
    EXPECT_EQ(menu.GetMenuItemCount(), 4);
    // The return value is the mark before the call: unchecked the first time, checked the second,
    // and -1 cast to UINT for an id the menu does not have.
    EXPECT_EQ(menu.CheckMenuItem(1056, MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(menu.CheckMenuItem(1056, MF_CHECKED), MF_CHECKED);
    EXPECT_EQ(menu.CheckMenuItem(9999, MF_CHECKED), static_cast<UINT>(-1));
    std::vector<MenuEntry> entries = menu.Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_FALSE(entries[0].IsChecked());
    EXPECT_TRUE(entries[1].IsChecked());
    EXPECT_TRUE(entries[2].IsSeparator());
    EXPECT_EQ(entries[3].text, "ルート");
    // A separator takes up a position, so it counts among the four items, but its id is 0.
    EXPECT_EQ(menu.GetMenuItemID(2), 0u);
    menu.CheckMenuItem(1056, MF_UNCHECKED);
    EXPECT_FALSE(menu.GetMenuState(1056, MF_BYCOMMAND) & MF_CHECKED);

    // The chosen entry's id goes to the owner's command handling.
    fwtest::RegisterTestTemplate();
    fwtest::TestDialog owner;
    ASSERT_TRUE(owner.Create());
    int seenX = 0;
    // The hook stands in for the popup: it gets the menu and the position and returns the chosen
    // id. Position 3 is the entry after the separator, so 1104 has to reach the owner.
    SetPopupMenuHookForTest([&](const CMenu& shown, int x, int) -> UINT {
        seenX = x;
        return shown.GetMenuItemID(3);
    });
    EXPECT_TRUE(menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_LEFTBUTTON, 321, 10, &owner));
    // The hook refers to seenX on this test's stack, so it must be removed before the test ends.
    SetPopupMenuHookForTest(nullptr);
    EXPECT_EQ(seenX, 321);
    EXPECT_EQ(owner.commands, std::vector<int>{1104});
    owner.DestroyWindow();
    menu.DestroyMenu();
    EXPECT_EQ(menu.GetMenuItemCount(), -1);
}

} // namespace
