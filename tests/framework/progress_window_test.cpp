// The progress window of a long run on the UI thread: when it shows, what it blocks, and that
// the run's message boxes stay answerable above it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <optional>

#include "framework/message_box.h"
#include "framework/progress_window.h"
#include "platform/profile.h"
#include "platform/sync.h"
#include "tests/framework/test_dialogs.h"
#include "tests/support/scripted_seam.h"

namespace {

using Text = CProgressWindow::Text;

// Scripted dialogs, and real message boxes when asked for.
struct Seam : ScriptedSeam {
    bool realBoxes = false;
    // An empty optional declines to answer, which lets the real box open; with realBoxes off the
    // scripted answers of the base apply. The flag is read at each box, so a test can switch it
    // around a single call.
    std::optional<int> AnswerMessageBox(const MessageBoxCall& call) override
    {
        if (realBoxes)
            return std::nullopt;
        return ScriptedSeam::AnswerMessageBox(call);
    }
};

class ProgressWindowTest : public ::testing::Test {
protected:
    void SetUp() override { fwtest::RegisterTestTemplate(); }

    // Runs body on a shown modal dialog, the owner of the run.
    void RunOver(const std::function<void(fwtest::TestDialog&)>& body)
    {
        bool ran = false;
        // DoModal runs this script while the dialog is up, so the captured references stay valid.
        // A failed ASSERT in body returns from body alone, and EndDialog is still reached; without
        // it the modal dialog would stay open.
        m_seam.dialogScripts[fwtest::kTestTemplate].push_back([&](CDialog& d) {
            body(static_cast<fwtest::TestDialog&>(d));
            ran = true;
            d.EndDialog(IDOK);
        });
        fwtest::TestDialog dialog;
        dialog.DoModal();
        EXPECT_TRUE(ran);
    }

    // Progress windows are recognised by their title, the application name. Message boxes can
    // carry the same caption and are therefore left out by type.
    static int VisibleProgressWindows()
    {
        int count = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !qobject_cast<QMessageBox*>(w) &&
                w->windowTitle() == QString::fromStdString(platform::ApplicationName()))
                ++count;
        return count;
    }

    Seam m_seam;
};

TEST_F(ProgressWindowTest, LongRunShowsOverABlockedOwnerAndGoesAtTheEnd)
{
    RunOver([&](fwtest::TestDialog& owner) {
        {
            CProgressWindow progress(&owner, 100);
            EXPECT_EQ(CProgressWindow::Active(), &progress);
            int described = 0;
            // Step takes a callable rather than a finished text. Counting the calls shows that a
            // text is made only when it is going to be displayed.
            auto describe = [&](const char* status) {
                return [&described, status] {
                    ++described;
                    return Text{status, "C:\\WORK\\PROJ\\"};
                };
            };

            progress.Step(describe("1"));
            EXPECT_FALSE(progress.IsShown());
            EXPECT_EQ(described, 0);
            // The owner is blocked from the start of the run, before there is any window to see.
            EXPECT_FALSE(owner.IsWindowEnabled());
            EXPECT_EQ(VisibleProgressWindows(), 0);

            // 110 ms is just past the 100 ms given to the constructor, so the next Step is the
            // first that may show the window.
            platform::Sleep(110);
            progress.Step(describe("2"));
            ASSERT_TRUE(progress.IsShown());
            EXPECT_TRUE(progress.IsWindowVisible());
            EXPECT_TRUE(progress.IsWindowEnabled());
            EXPECT_EQ(progress.GetWindowText(), platform::ApplicationName());
            EXPECT_EQ(progress.ShownText(), "2\nC:\\WORK\\PROJ\\");
            EXPECT_EQ(QApplication::activeModalWidget(), progress.Widget());

            // At most ten refreshes a second.
            progress.Step(describe("3"));
            EXPECT_EQ(progress.ShownText(), "2\nC:\\WORK\\PROJ\\");
            platform::Sleep(110);
            progress.Step(describe("4"));
            EXPECT_EQ(progress.ShownText(), "4\nC:\\WORK\\PROJ\\");
            // Of four steps only "2" and "4" were described: "1" came before the window was due,
            // and "3" directly after a refresh.
            EXPECT_EQ(described, 2);

            // The owner's close box does not end it while the run goes on.
            QCloseEvent close;
            QCoreApplication::sendEvent(owner.Widget(), &close);
            // An accepted close would have recorded IDCANCEL here, as it does after the run.
            EXPECT_TRUE(owner.commands.empty());
            // Nor does the progress window's own.
            QCloseEvent ownClose;
            QCoreApplication::sendEvent(progress.Widget(), &ownClose);
            EXPECT_TRUE(progress.IsWindowVisible());
        }
        EXPECT_EQ(CProgressWindow::Active(), nullptr);
        EXPECT_TRUE(owner.IsWindowEnabled());
        ProcessUiEvents(0);
        EXPECT_EQ(VisibleProgressWindows(), 0);
        // After the run the close box works again.
        QCloseEvent close;
        QCoreApplication::sendEvent(owner.Widget(), &close);
        EXPECT_EQ(owner.commands, std::vector<int>{IDCANCEL});
    });
}

TEST_F(ProgressWindowTest, ShortRunShowsNothingAndLeavesTheOwnerAsItWas)
{
    // Starting from both states shows that the end of the run restores what it found instead of
    // simply enabling the owner: one disabled before must still be disabled.
    for (bool disabledBefore : {false, true}) {
        SCOPED_TRACE(disabledBefore ? "owner disabled before" : "owner enabled before");
        RunOver([&](fwtest::TestDialog& owner) {
            owner.EnableWindow(!disabledBefore);
            {
                CProgressWindow progress(&owner);
                for (int i = 0; i < 5; ++i)
                    progress.Step([] { return Text{"n", "p"}; });
                EXPECT_FALSE(progress.IsShown());
                EXPECT_EQ(VisibleProgressWindows(), 0);
            }
            EXPECT_EQ(owner.IsWindowEnabled() != FALSE, !disabledBefore);
        });
    }
}

TEST_F(ProgressWindowTest, RealBoxOfTheRunIsOnTopAndAnswerable)
{
    // A delay of 0 shows the window at the first Step, so the box belongs to it. With 60000 ms the
    // window is not up yet, and the box has to fall back to the run's owner.
    struct Case {
        const char* what;
        int showAfterMs;
        bool ownedByProgress;
    } const cases[] = {
        {"window shown", 0, true},
        {"window not yet shown", 60000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOver([&](fwtest::TestDialog& owner) {
            CProgressWindow progress(&owner, c.showAfterMs);
            progress.Step([] { return Text{"n", "p"}; });
            ASSERT_EQ(progress.IsShown(), c.ownedByProgress);

            QWidget* boxParent = nullptr;
            bool enabled = false;
            bool onTop = false;
            m_seam.realBoxes = true;
            // Held in a std::function so that it can name itself and try again every 10 ms. The
            // cast also passes over the progress window, which may itself be the active modal
            // widget before the box opens.
            std::function<void()> answer = [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || !box->isVisible()) {
                    QTimer::singleShot(10, answer);
                    return;
                }
                onTop = true;
                // Noted before the click, because the box may not be used once it has been
                // answered.
                boxParent = box->parentWidget();
                enabled = box->isEnabled();
                box->button(QMessageBox::Retry)->click();
            };
            // Scheduled before the call below, which does not return until the box is answered;
            // the timer fires from the event loop that runs meanwhile.
            QTimer::singleShot(10, answer);
            int result = progress.MessageBox("失敗しました", MB_ABORTRETRYIGNORE);
            m_seam.realBoxes = false;

            EXPECT_EQ(result, IDRETRY);
            EXPECT_TRUE(onTop);
            EXPECT_TRUE(enabled);
            EXPECT_EQ(boxParent, c.ownedByProgress ? progress.Widget() : owner.Widget());
        });
    }
}

}  // namespace
