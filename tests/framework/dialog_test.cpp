// Dialogs from templates: placement in dialog units, the handler table, data exchange,
// the modal run through the seam.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "framework/app.h"
#include "framework/ui_thread.h"
#include "tests/framework/test_dialogs.h"
#include "tests/support/code_page.h"
#include "tests/support/scripted_seam.h"

using namespace fwtest;

namespace {

// Registers the template before each test body, so registration runs many times in one process and
// has to stand being repeated.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterTestTemplate(); }
};

TEST_F(DialogTest, ControlsArePlacedInDialogUnitsOfTheTemplateFont)
{
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create());
    QWidget* window = dlg.Widget();
    QFontMetrics metrics(window->font());
    // Average letter width: 52 letters divided by 26 give twice the mean, and adding 1 before
    // halving rounds up. An advance of 390 gives 15, then 16 / 2 = 8, where plain halving would
    // give 7.
    int baseX = (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
    int baseY = metrics.height();
    // One unit is a quarter of baseX across and an eighth of baseY down. With baseX 7, x = 7 is
    // 12.25 and lands on pixel 12.
    auto px = [](int du, int base, int div) { return static_cast<int>(std::lround(double(du) * base / div)); };
    struct Case { int id, x, y, cx, cy; };
    for (Case c : {Case{kEdit, 40, 7, 110, 13}, Case{kTree, 7, 82, 200, 110}, Case{IDOK, 160, 7, 50, 14}}) {
        QWidget* w = dlg.GetDlgItem(c.id)->Widget();
        EXPECT_EQ(w->x(), px(c.x, baseX, 4)) << c.id;
        EXPECT_EQ(w->y(), px(c.y, baseY, 8)) << c.id;
        // Both edges are rounded and the size is their difference; rounding the size itself can be
        // a pixel off. With baseY 15 the edit box runs from 7 (13.125, so 13) to 20 (37.5, so 38)
        // and is 25 high, while 13 units alone would round to 24.
        EXPECT_EQ(w->width(), px(c.x + c.cx, baseX, 4) - px(c.x, baseX, 4)) << c.id;
        EXPECT_EQ(w->height(), px(c.y + c.cy, baseY, 8) - px(c.y, baseY, 8)) << c.id;
    }
    RECT client;
    dlg.GetClientRect(&client);
    EXPECT_EQ(client.right, px(220, baseX, 4));
    EXPECT_EQ(client.bottom, px(200, baseY, 8));
    // Controls are named for screen readers; an edit box after its label.
    EXPECT_EQ(dlg.GetDlgItem(kButton)->Widget()->accessibleName().toStdString(), "実行");
    EXPECT_EQ(dlg.GetDlgItem(kEdit)->Widget()->accessibleName().toStdString(), "名前:");
    // One without a label right before it borrows none.
    for (int id : {kList, kTree}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(dlg.GetDlgItem(id)->Widget());
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), "") << id;
    }
    EXPECT_TRUE(qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK)->Widget())->isDefault());
    dlg.DestroyWindow();
}

TEST_F(DialogTest, DestroyingAShownDialogReleasesItsBoundControlsSafely)
{
    // Held on the heap so that reset() destroys the object while its window still exists; no
    // DestroyWindow comes first. Deferred work left behind gets its chance to run in
    // ProcessUiEvents.
    auto dlg = std::make_unique<TestDialog>();
    ASSERT_TRUE(dlg->Create());
    dlg->m_tree.InsertItem("C:");
    dlg->m_list.AddString("a");
    dlg.reset();   // members go before the dialog's own clean-up
    ProcessUiEvents(10);
}

TEST_F(DialogTest, DataExchangeBothWaysWithoutNotifying)
{
    TestDialog dlg;
    int edits = 0;
    // The handler is added before Create, so a notification sent while OnInitDialog fills the
    // controls would be counted too.
    dlg.AddHandler(kEdit, ControlEvent::EditChange, [&] { ++edits; });
    dlg.m_name = "初期値";
    dlg.m_confirm = 1;
    ASSERT_TRUE(dlg.Create());   // OnInitDialog refreshes the controls
    auto* edit = qobject_cast<QLineEdit*>(dlg.GetDlgItem(kEdit)->Widget());
    auto* check = qobject_cast<QCheckBox*>(dlg.GetDlgItem(kCheck)->Widget());
    EXPECT_EQ(edit->text().toStdString(), "初期値");
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(edits, 0);

    // The user's changes reach the members only when the values are taken.
    edit->setText("abc");
    check->click();
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(dlg.m_name, "初期値");
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.m_name, "abc");
    EXPECT_EQ(dlg.m_confirm, 0);

    // A refresh changes the box without reporting it; a program's SetWindowText reports.
    dlg.m_name = "x";
    dlg.UpdateData(FALSE);
    EXPECT_EQ(edits, 1);
    dlg.GetDlgItem(kEdit)->SetWindowText("y");
    EXPECT_EQ(edits, 2);
    dlg.DestroyWindow();
}

TEST_F(DialogTest, BytesTheCodePageCannotShowReadBackUnchanged)
{
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create());
    // The literal is split because b is a hex digit: without the gap, \xfe would swallow it. The
    // bytes 0xff and 0xfe never occur in valid UTF-8.
    std::string invalid = "C:\\a\xff\xfe" "b\\";
    dlg.GetDlgItem(kEdit)->SetWindowText(invalid);
    EXPECT_EQ(dlg.GetDlgItem(kEdit)->GetWindowText(), invalid);
    // The widget holds U+FFFD in place of the undecodable bytes, so the text it shows is not
    // enough to rebuild the string that GetWindowText has to return.
    EXPECT_TRUE(dlg.GetDlgItem(kEdit)->Widget()->property("text").toString().contains(QChar(0xFFFD)));
    dlg.DestroyWindow();
}

// Template texts are UTF-8 source data; what the controls give back is a program string in
// the system code page, like any text the program sets itself.
TEST_F(DialogTest, TemplateTextsReadBackInTheActiveCodePage)
{
    using tarnwell::test::DecodedAsUtf8;
    for (platform::CodePage page : {platform::CodePage::Utf8, platform::CodePage::Cp932}) {
        SCOPED_TRACE(tarnwell::test::CodePageName(page));
        // The page is set before the dialog exists, because it has to be active both when the
        // texts are loaded and when they are read. Declared first, scope also outlives dlg.
        tarnwell::test::CodePageScope scope(page);
        TestDialog dlg;
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(dlg.Widget()->windowTitle().toStdString(), "テスト");
        struct Case { std::string text, expected; };
        const Case cases[] = {
            {dlg.GetWindowText(), "テスト"},
            {dlg.GetDlgItem(kButton)->GetWindowText(), "実行"},
            {dlg.GetDlgItem(IDCANCEL)->GetWindowText(), "キャンセル"},
            {dlg.GetDlgItem(kCheck)->GetWindowText(), "確認する"},
            {dlg.GetDlgItem(kLabel)->GetWindowText(), "名前:"},
        };
        for (const Case& c : cases) {
            // Decoding first lets one expected string serve both pages. The raw bytes equal the
            // UTF-8 literal only in the Utf8 round; in Cp932 the same Japanese text has other
            // bytes.
            EXPECT_EQ(DecodedAsUtf8(c.text), c.expected);
            if (page == platform::CodePage::Utf8) {
                EXPECT_EQ(c.text, c.expected);
            }
        }
        EXPECT_EQ(dlg.GetDlgItem(kButton)->Widget()->property("text").toString().toStdString(), "実行");
        EXPECT_EQ(dlg.Widget()->font().family().toStdString(), "ＭＳ Ｐゴシック");
        dlg.DestroyWindow();
    }
}

TEST_F(DialogTest, HandlerTableAndCommandRouting)
{
    ScriptedSeam seam;
    TestDialog dlg;
    int runs = 0;
    dlg.AddHandler(kButton, ControlEvent::Clicked, [&] { ++runs; });
    // The script is queued under the template id before DoModal, which blocks until the dialog
    // ends; the seam hands it the dialog while that call is running.
    seam.dialogScripts[kTestTemplate].push_back([&](CDialog& d) {
        d.GetDlgItem(kButton)->Click();
        d.GetDlgItem(kEdit)->SetWindowText("typed");
        d.GetDlgItem(IDOK)->Click();   // OnOK: takes the values, ends with IDOK
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(dlg.m_name, "typed");
    // The click on kButton runs its table handler and also shows up in commands; SetWindowText on
    // the edit box adds no command.
    EXPECT_EQ(dlg.commands, (std::vector<int>{kButton, IDOK}));
    EXPECT_FALSE(dlg.IsWindow());
    ASSERT_EQ(seam.dialogsShown, std::vector<int>{kTestTemplate});
}

TEST_F(DialogTest, EscapeAndCloseBoxAreCancel)
{
    struct Case { const char* name; std::function<void(CDialog&)> act; };
    std::vector<Case> cases{
        {"escape", [](CDialog& d) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(d.Widget(), &esc);
         }},
        {"close box", [](CDialog& d) { d.Widget()->close(); }},
    };
    for (const Case& c : cases) {
        ScriptedSeam seam;
        TestDialog dlg;
        dlg.m_name = "kept";
        seam.dialogScripts[kTestTemplate].push_back([&](CDialog& d) {
            d.GetDlgItem(kEdit)->SetWindowText("not taken");
            c.act(d);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL) << c.name;
        EXPECT_EQ(dlg.m_name, "kept") << c.name;
        // Exactly one command is expected: closing the window must not send a second IDCANCEL
        // after the first.
        EXPECT_EQ(dlg.commands, std::vector<int>{IDCANCEL}) << c.name;
    }
}

TEST_F(DialogTest, SetWindowPosSendsTheSizeAtOnceAndTimersTick)
{
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create());
    // Sizes recorded during creation are dropped, and no events are processed before the check, so
    // an entry found there shows that SetWindowPos reported the size before it returned.
    dlg.sizes.clear();
    RECT outer;
    dlg.GetWindowRect(&outer);
    dlg.SetWindowPos(nullptr, 0, 0, 401, 302, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_FALSE(dlg.sizes.empty());
    RECT client;
    dlg.GetClientRect(&client);
    EXPECT_EQ(dlg.sizes.back(), std::make_pair(int(client.right), int(client.bottom)));
    RECT after;
    dlg.GetWindowRect(&after);
    EXPECT_EQ(after.Width(), 401);
    EXPECT_EQ(after.Height(), 302);

    // Sizes from bad settings stay within what can be painted.
    dlg.GetDlgItem(kButton)->SetWindowPos(nullptr, 0, 0, 5000025, 1500000, SWP_NOMOVE | SWP_NOZORDER);
    RECT huge;
    dlg.GetDlgItem(kButton)->GetClientRect(&huge);
    EXPECT_LE(huge.right, 16384);
    EXPECT_LE(huge.bottom, 16384);
    dlg.GetDlgItem(kButton)->SetWindowPos(nullptr, 0, 0, -5, -5, SWP_NOMOVE | SWP_NOZORDER);
    dlg.GetDlgItem(kButton)->GetClientRect(&huge);
    EXPECT_EQ(huge.right, 0);
    ProcessUiEvents(20);

    struct Timed : TestDialog {
        int ticks = 0;
        void OnTimer(UINT_PTR id) override
        {
            // The id is tested first, so ticks of another timer are not counted. The third tick
            // stops the timer from inside its own handler.
            if (id == 13 && ++ticks == 3)
                KillTimer(13);
        }
    } timed;
    ASSERT_TRUE(timed.Create());
    EXPECT_EQ(timed.SetTimer(13, 10), 13u);
    for (int i = 0; i < 50 && timed.ticks < 3; ++i)
        ProcessUiEvents(10);
    // The loop above leaves as soon as the third tick is in; this extra round lets a timer that
    // was not stopped go past 3.
    ProcessUiEvents(50);
    EXPECT_EQ(timed.ticks, 3);
    timed.DestroyWindow();
    dlg.DestroyWindow();
}

TEST_F(DialogTest, ListBoxReportsOnlyTheUsersSelection)
{
    TestDialog dlg;
    int changes = 0;
    dlg.AddHandler(kList, ControlEvent::SelChange, [&] { ++changes; });
    ASSERT_TRUE(dlg.Create());
    CListBox& list = dlg.m_list;
    int a = 1, b = 2, c = 3;
    list.AddString("a");
    list.AddString("c");
    list.InsertString(1, "b");
    list.SetItemDataPtr(0, &a);
    list.SetItemDataPtr(1, &b);
    list.SetItemDataPtr(2, &c);
    list.SetCurSel(2);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(list.GetCurSel(), 2);
    list.SelectByUser(1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(list.GetCurSel(), 1);
    list.SelectByUser(1);   // the entry already selected is reported again
    EXPECT_EQ(changes, 2);
    // Removing entry 0 shifts b, its data pointer and the selection from index 1 to 0. The
    // selection moves without SelChange: changes is still 2 at the end.
    list.DeleteString(0);
    EXPECT_EQ(list.GetText(0), "b");
    EXPECT_EQ(list.GetItemDataPtr(0), &b);
    EXPECT_EQ(list.GetCurSel(), 0);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetItemDataPtr(5), nullptr);
    EXPECT_EQ(list.InsertString(7, "x"), LB_ERR);
    EXPECT_EQ(changes, 2);
    dlg.DestroyWindow();
}

// Records help requests. The object is never passed to the dialog: constructing it is enough for
// the framework to find it as the application.
struct HelpApp : CWinApp {
    std::vector<uint32_t> calls;
    void WinHelp(uint32_t data, uint32_t command) override
    {
        calls.push_back(data);
        EXPECT_EQ(command, HELP_CONTEXT);
    }
};

TEST_F(DialogTest, F1WithoutShiftCtrlOrAltAsksTheApplicationForHelp)
{
    HelpApp app;
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create());
    QWidget* target = dlg.GetDlgItem(kEdit)->Widget();
    // Four presses, one expected call, from the plain F1. The key goes to the edit box, yet the
    // help id is that of the dialog's template.
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
                                       Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::AltModifier)}) {
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, mods);
        QApplication::sendEvent(target, &f1);
    }
    EXPECT_EQ(app.calls, std::vector<uint32_t>{HID_BASE_RESOURCE + kTestTemplate});
    dlg.DestroyWindow();
}

} // namespace
