// Top-level window geometry: outer sizes set before the frame exists, moves that were not
// asked for, where dialogs and message boxes open and which buttons their frames offer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "framework/app.h"
#include "framework/message_box.h"
#include "framework/ui_thread.h"
#include "res/dialog_templates.h"
#include "tests/framework/test_dialogs.h"
#include "tests/support/scripted_seam.h"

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

// The owner's frame as first shown, and as the toolkit reports it now: on a loaded machine
// the window manager's frame extents can reach the toolkit late, and for a moment it has the
// owner's frame without them. A window is centred over its owner when it is centred over
// either; a constant offset misses both.
bool CentredOver(const QRect& frame, QWidget* owner, const QRect& ownerShown)
{
    QRect now[] = {ownerShown, owner->frameGeometry(),
                   owner->windowHandle() ? owner->windowHandle()->frameGeometry() : ownerShown};
    for (const QRect& o : now)
        if (std::abs(frame.center().x() - o.center().x()) <= 1 && std::abs(frame.center().y() - o.center().y()) <= 1)
            return true;
    return false;
}

// The window's frame once it is centred over owner, or as it is after a second (a window
// manager frames a window, and the framework may centre it again, after it is shown).
QRect SettledFrame(QWidget* window, QWidget* owner, const QRect& ownerShown)
{
    QRect frame;
    for (int i = 0; i < 50; ++i) {
        ProcessUiEvents(20);
        frame = window->frameGeometry();
        if (CentredOver(frame, owner, ownerShown))
            break;
    }
    return frame;
}

struct FakeMainWindow : CDialog {
    FakeMainWindow() : CDialog(kTestTemplate, nullptr) {}
};

// The frame of a shown window: a window manager has framed it by its first exposure.
QRect ShownFrame(CWnd& window)
{
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.Widget()->windowHandle()));
    ProcessUiEvents(20);
    return window.Widget()->frameGeometry();
}

TEST_F(WindowGeometryTest, ModalDialogOpensCentredOverTheMainWindowWithDialogButtonsOnly)
{
    CWinApp app;
    FakeMainWindow main;
    app.m_pMainWnd = &main;
    ASSERT_TRUE(main.Create());
    main.SetWindowPos(nullptr, 200, 150, 700, 500, SWP_NOZORDER);
    QRect mainFrame = ShownFrame(main);

    // The fixed frame differs from the main window's sizable one (under openbox it has no
    // sizing handle), so its own frame is known only once it is shown.
    struct Case {
        const char* name;
        CWnd* parent;
        int templateId;
    };
    for (Case c : {Case{"no owner", nullptr, kTestTemplate}, Case{"owned", &main, kTestTemplate},
                   Case{"owned, fixed frame", &main, res::IDD_NEWDIR}}) {
        SCOPED_TRACE(c.name);
        ScriptedSeam seam;
        struct Owned : CDialog {
            Owned(int templateId, CWnd* parent) : CDialog(templateId, nullptr)
            {
                AttachWidget(nullptr, 0, parent);
            }
        } dlg(c.templateId, c.parent);
        QRect frame;
        Qt::WindowFlags flags;
        seam.dialogScripts[c.templateId].push_back([&](CDialog& d) {
            frame = SettledFrame(d.Widget(), main.Widget(), mainFrame);
            flags = d.Widget()->windowFlags();
            d.EndDialog(IDCANCEL);
        });
        dlg.DoModal();
        EXPECT_TRUE(CentredOver(frame, main.Widget(), mainFrame))
            << "centre " << frame.center().x() << "," << frame.center().y() << ", owner's "
            << mainFrame.center().x() << "," << mainFrame.center().y();
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    }
    main.DestroyWindow();
    app.m_pMainWnd = nullptr;
}

// A worker's box opens over its owner as the program's dialogs do, not where the toolkit's
// guess of a frame would put it.
TEST_F(WindowGeometryTest, MessageBoxOpensCentredOverItsOwner)
{
    FakeMainWindow main;
    ASSERT_TRUE(main.Create());
    main.SetWindowPos(nullptr, 200, 150, 700, 500, SWP_NOZORDER);
    QRect mainFrame = ShownFrame(main);
    for (unsigned type : {MB_OK | MB_ICONEXCLAMATION, MB_YESNO}) {
        SCOPED_TRACE(type);
        std::atomic<int> answer{0};
        std::thread worker([&] { answer = MessageBoxA(&main, "text", "Tarnwell", type); });
        QMessageBox* box = nullptr;
        for (int i = 0; i < 400 && !box; ++i) {
            ProcessUiEvents(5);
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                    box = b;
        }
        ASSERT_NE(box, nullptr);
        QRect frame = SettledFrame(box, main.Widget(), mainFrame);
        EXPECT_TRUE(CentredOver(frame, main.Widget(), mainFrame))
            << "centre " << frame.center().x() << "," << frame.center().y() << ", owner's "
            << mainFrame.center().x() << "," << mainFrame.center().y();
        box->buttons().front()->click();
        while (answer == 0)
            ProcessUiEvents(5);
        worker.join();
    }
    main.DestroyWindow();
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
