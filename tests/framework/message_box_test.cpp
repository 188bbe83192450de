// Message boxes: a worker's box is answered while the UI thread keeps running.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <thread>

#include "framework/message_box.h"
#include "framework/seam.h"
#include "framework/ui_thread.h"
#include "platform/profile.h"

namespace {

TEST(MessageBoxTest, WorkersBoxAnsweredThroughTheSeamWhileATimerTicks)
{
    ScriptedSeam seam;
    seam.messageBoxAnswers = {IDNO};
    seam.answerDelayMs = 200;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = AfxMessageBox("削除しますか", MB_YESNO | MB_ICONEXCLAMATION); });
    while (answer == 0)
        ProcessUiEvents(5);
    worker.join();
    EXPECT_EQ(answer, IDNO);
    EXPECT_GE(ticks, 5);   // the UI thread went on while the worker waited
    auto boxes = seam.MessageBoxesSnapshot();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "削除しますか");
    EXPECT_EQ(boxes[0].caption, platform::ApplicationName());
    EXPECT_EQ(boxes[0].Buttons(), MB_YESNO);
    EXPECT_EQ(boxes[0].Icon(), MB_ICONEXCLAMATION);
    EXPECT_TRUE(boxes[0].fromWorker);
}

// A seam that lets the real box open.
struct RealBoxes : UiSeam {
    RealBoxes() { SetUiSeam(this); }
    ~RealBoxes() override { SetUiSeam(nullptr); }
};

TEST(MessageBoxTest, WorkersRealBoxOpensWithoutANestedLoop)
{
    RealBoxes real;
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = MessageBoxA(nullptr, "続けますか", "Tarnwell", MB_ABORTRETRYIGNORE); });
    QMessageBox* box = nullptr;
    for (int i = 0; i < 200 && !box; ++i) {
        ProcessUiEvents(5);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                box = b;
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), "続けますか");
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    box->button(QMessageBox::Retry)->click();
    while (answer == 0)
        ProcessUiEvents(5);
    worker.join();
    EXPECT_EQ(answer, IDRETRY);
}

TEST(MessageBoxTest, UnscriptedBoxesGetTheirFirstButtonAndAreCounted)
{
    ScriptedSeam seam;
    EXPECT_EQ(AfxMessageBox("a", MB_OKCANCEL), IDOK);
    EXPECT_EQ(AfxMessageBox("b", MB_ABORTRETRYIGNORE), IDABORT);
    EXPECT_EQ(seam.unscriptedBoxes, 2);
    EXPECT_FALSE(seam.messageBoxes[0].fromWorker);
}

} // namespace
