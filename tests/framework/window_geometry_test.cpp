// Top-level window geometry: outer sizes set before the frame exists, moves that were not
// asked for, where dialogs open and which buttons their frames offer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "framework/app.h"
#include "framework/seam.h"
#include "framework/ui_thread.h"
#include "tests/framework/test_dialogs.h"

using namespace fwtest;

namespace {

class WindowGeometryTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterTestTemplate(); }
};

QRect ToQRect(const RECT& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// Sets its outer rectangle while being initialised, before it is shown (and framed), as
// the main window restores its stored rectangle.
struct PlacedDialog : TestDialog {
    std::vector<bool> correcting;   // IsCorrectingFrame at each OnSize
    std::vector<QSize> sizes;       // each OnSize's client size
    RECT rectInInit{};
    BOOL OnInitDialog() override
    {
        BOOL result = TestDialog::OnInitDialog();
        SetWindowPos(nullptr, 40, 50, 400, 300, SWP_NOZORDER);
        GetWindowRect(&rectInInit);
        return result;
    }
    void OnSize(UINT type, int cx, int cy) override
    {
        TestDialog::OnSize(type, cx, cy);
        correcting.push_back(IsCorrectingFrame());
        sizes.emplace_back(cx, cy);
    }
};

TEST_F(WindowGeometryTest, OuterSizeSetBeforeTheFrameIsKnownStaysOuter)
{
    ScriptedSeam seam;
    PlacedDialog dlg;
    QRect frame, inner;
    RECT reported{};
    seam.dialogScripts[kTestTemplate].push_back([&](CDialog& d) {
        ProcessUiEvents(30);
        frame = d.Widget()->frameGeometry();
        inner = d.Widget()->geometry();
        d.GetWindowRect(&reported);
        d.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    EXPECT_EQ(ToQRect(dlg.rectInInit), QRect(40, 50, 400, 300));
    EXPECT_EQ(frame, QRect(40, 50, 400, 300));
    EXPECT_EQ(ToQRect(reported), QRect(40, 50, 400, 300));
    if (frame.size() != inner.size()) {
        // The inner size was corrected once the frame was known, flagged as the program's.
        EXPECT_TRUE(std::find(dlg.correcting.begin(), dlg.correcting.end(), true) != dlg.correcting.end());
        EXPECT_FALSE(dlg.correcting.back() && dlg.IsCorrectingFrame());
    }
}

TEST_F(WindowGeometryTest, OuterSizeIsTheRealOneAfterTheUserResizesWhateverTheMargins)
{
    ScriptedSeam seam;
    PlacedDialog dlg;
    QSize afterUser, afterRelayout, innerAfterRelayout;
    QMargins margins;
    std::vector<QSize> sizes;
    seam.dialogScripts[kTestTemplate].push_back([&](CDialog& d) {
        ProcessUiEvents(30);
        QWindow* handle = d.Widget()->windowHandle();
        margins = handle->frameMargins();
        // The user drags the border: the window system resizes the window.
        handle->resize(QSize(600, 450).shrunkBy(margins));
        RECT outer;
        for (int i = 0; i < 100; ++i) {   // an X server answers in its own time
            ProcessUiEvents(20);
            d.GetWindowRect(&outer);
            if (ToQRect(outer).size() == QSize(600, 450))
                break;
        }
        afterUser = ToQRect(outer).size();
        // One pixel smaller and back, as a new font lays the window out again.
        dlg.sizes.clear();
        d.SetWindowPos(nullptr, 0, 0, outer.Width() - 1, outer.Height() - 1, SWP_NOMOVE | SWP_NOZORDER);
        d.SetWindowPos(nullptr, 0, 0, outer.Width(), outer.Height(), SWP_NOMOVE | SWP_NOZORDER);
        ProcessUiEvents(std::getenv("TARNWELL_X_SESSION") ? 500 : 30);
        d.GetWindowRect(&outer);
        afterRelayout = ToQRect(outer).size();
        innerAfterRelayout = d.Widget()->size();
        sizes = dlg.sizes;
        d.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    EXPECT_EQ(afterUser, QSize(600, 450));
    EXPECT_EQ(afterRelayout, QSize(600, 450));
    EXPECT_EQ(innerAfterRelayout, QSize(600, 450).shrunkBy(margins));
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), QSize(600, 450).shrunkBy(margins));
}

TEST_F(WindowGeometryTest, SizingWithoutMovingKeepsTheFramePosition)
{
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.SetWindowPos(nullptr, 70, 80, 420, 330, SWP_NOZORDER);
    ProcessUiEvents(20);
    QPoint before = dlg.Widget()->frameGeometry().topLeft();
    for (int i = 0; i < 3; ++i) {
        dlg.SetWindowPos(nullptr, 0, 0, 419, 329, SWP_NOMOVE | SWP_NOZORDER);
        dlg.SetWindowPos(nullptr, 0, 0, 420, 330, SWP_NOMOVE | SWP_NOZORDER);
        ProcessUiEvents(10);
    }
    EXPECT_EQ(dlg.Widget()->frameGeometry().topLeft(), before);
    RECT outer;
    dlg.GetWindowRect(&outer);
    EXPECT_EQ(ToQRect(outer), QRect(before, QSize(420, 330)));
    dlg.DestroyWindow();
}

struct FakeMainWindow : CDialog {
    FakeMainWindow() : CDialog(kTestTemplate, nullptr) {}
};

TEST_F(WindowGeometryTest, ModalDialogOpensCentredOverTheMainWindowWithDialogButtonsOnly)
{
    CWinApp app;
    FakeMainWindow main;
    app.m_pMainWnd = &main;
    ASSERT_TRUE(main.Create());
    main.SetWindowPos(nullptr, 200, 150, 700, 500, SWP_NOZORDER);
    ProcessUiEvents(20);
    QRect mainFrame = main.Widget()->frameGeometry();

    struct Case {
        const char* name;
        CWnd* parent;
    };
    for (Case c : {Case{"no owner", nullptr}, Case{"owned", &main}}) {
        SCOPED_TRACE(c.name);
        ScriptedSeam seam;
        struct Owned : TestDialog {
            explicit Owned(CWnd* parent) { AttachWidget(nullptr, 0, parent); }
        } dlg(c.parent);
        QRect frame;
        Qt::WindowFlags flags;
        seam.dialogScripts[kTestTemplate].push_back([&](CDialog& d) {
            ProcessUiEvents(20);
            frame = d.Widget()->frameGeometry();
            flags = d.Widget()->windowFlags();
            d.EndDialog(IDCANCEL);
        });
        dlg.DoModal();
        EXPECT_LE(std::abs(frame.center().x() - mainFrame.center().x()), 1);
        EXPECT_LE(std::abs(frame.center().y() - mainFrame.center().y()), 1);
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    }
    main.DestroyWindow();
    app.m_pMainWnd = nullptr;
}

TEST_F(WindowGeometryTest, DialogWithoutAnyOwnerOpensOnTheScreen)
{
    ScriptedSeam seam;
    TestDialog dlg;
    QRect frame;
    seam.dialogScripts[kTestTemplate].push_back([&](CDialog& d) {
        frame = d.Widget()->frameGeometry();
        d.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y();
    EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 3);
}

} // namespace
