// Message boxes: a worker's box is answered while the UI thread keeps running.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <thread>

#include "framework/message_box.h"
#include "framework/ui_thread.h"
#include "platform/profile.h"
#include "tests/support/scripted_seam.h"

namespace {

// Calls AfxMessageBox and MessageBoxA, from a worker thread in all tests but the last, and checks
// the button id that comes back. ScriptedSeam answers a box from its list, while RealBoxes lets a
// QMessageBox open, which the test finds among the top-level widgets and operates itself. The
// worker stores its result in an atomic that starts at 0, meaning no answer yet, and the UI thread
// pumps events while it waits for that to change.
TEST(MessageBoxTest, WorkersBoxAnsweredThroughTheSeamWhileATimerTicks)
{
    ScriptedSeam seam;
    seam.messageBoxAnswers = {IDNO};
    // At one tick per 10 ms, a wait of 200 ms has room for about 20 ticks; asking for only 5 below
    // leaves slack for a slow machine.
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

TEST(MessageBoxTest, WorkersAnswerHeldByTheSeamUntilReleased)
{
    ScriptedSeam seam;
    seam.messageBoxAnswers = {IDRETRY};
    seam.holdWorkerAnswers = true;
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = AfxMessageBox("続けますか", MB_RETRYCANCEL); });
    for (int i = 0; i < 12000 && seam.HeldWorkerAnswers() == 0; ++i)
        ProcessUiEvents(5);
    ASSERT_EQ(seam.HeldWorkerAnswers(), 1u);
    // More pumping gives an answer that slipped past the hold time to arrive before the check for
    // 0.
    ProcessUiEvents(50);
    EXPECT_EQ(answer, 0);   // still waiting at its box
    // Must come before the join: the worker returns from its box only once the answer is let go,
    // and nothing after the join could release it.
    seam.ReleaseWorkerAnswers();
    worker.join();
    EXPECT_EQ(answer, IDRETRY);
    EXPECT_EQ(seam.HeldWorkerAnswers(), 0u);
}

// A seam that lets the real box open.
struct RealBoxes : UiSeam {
    RealBoxes() { SetUiSeam(this); }
    // The seam is registered by address, so it is taken out before this stack object dies.
    ~RealBoxes() override { SetUiSeam(nullptr); }
};

TEST(MessageBoxTest, WorkersRealBoxOpensWithoutANestedLoop)
{
    RealBoxes real;
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = MessageBoxA(nullptr, "続けますか", "Tarnwell", MB_ABORTRETRYIGNORE); });
    QMessageBox* box = nullptr;
    // A box run in a nested loop would keep ProcessUiEvents from returning until it was answered.
    // Here control comes back with the box still open, so the test can look for it and click it
    // from outside.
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

// Opens a real box from a worker; returns it once shown (the worker waits in answer).
QMessageBox* OpenRealBox(std::thread& worker, std::atomic<int>& answer, unsigned type)
{
    // The thread outlives this function, so type is copied; answer is a reference and has to stay
    // alive in the caller until the join.
    worker = std::thread([&answer, type] { answer = MessageBoxA(nullptr, "text", "Tarnwell", type); });
    for (int i = 0; i < 200; ++i) {
        ProcessUiEvents(5);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                return b;
    }
    return nullptr;
}

std::vector<std::string> ButtonTextsLeftToRight(QMessageBox* box)
{
    QList<QAbstractButton*> buttons = box->buttons();
    // The order of buttons() need not be the order on screen, so the buttons are sorted by their x
    // position in the box's own coordinates.
    std::sort(buttons.begin(), buttons.end(),
              [box](QAbstractButton* a, QAbstractButton* b) {
                  return a->mapTo(box, QPoint()).x() < b->mapTo(box, QPoint()).x();
              });
    std::vector<std::string> texts;
    for (QAbstractButton* b : buttons)
        texts.push_back(b->text().toStdString());
    return texts;
}

TEST(MessageBoxTest, ButtonsInTheSystemsOrderAndWordsWithTheFirstAsDefault)
{
    RealBoxes real;
    struct Case {
        unsigned type;
        std::vector<std::string> texts;
        int key;           // a plain key press and the answer it gives
        int keyAnswer;
        int enterAnswer;   // Enter: the default button
    };
    const Case cases[] = {
        {MB_ABORTRETRYIGNORE, {"中止(&A)", "再試行(&R)", "無視(&I)"}, Qt::Key_R, IDRETRY, IDABORT},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {"中止(&A)", "再試行(&R)", "無視(&I)"}, Qt::Key_I, IDIGNORE, IDRETRY},
        {MB_YESNO, {"はい(&Y)", "いいえ(&N)"}, Qt::Key_N, IDNO, IDYES},
        {MB_YESNOCANCEL, {"はい(&Y)", "いいえ(&N)", "キャンセル"}, Qt::Key_Escape, IDCANCEL, IDYES},
        {MB_OKCANCEL, {"OK", "キャンセル"}, Qt::Key_Escape, IDCANCEL, IDOK},
        {MB_OK, {"OK"}, Qt::Key_Escape, IDOK, IDOK},
    };
    for (const Case& c : cases) {
        for (bool byKey : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.type << (byKey ? " key" : " enter"));
            std::atomic<int> answer{0};
            std::thread worker;
            QMessageBox* box = OpenRealBox(worker, answer, c.type);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(ButtonTextsLeftToRight(box), c.texts);
            EXPECT_FALSE(box->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
            int key = byKey ? c.key : Qt::Key_Return;
            // Letter key codes equal the capital letter's character, so Qt::Key_R gives the text
            // "r", as typed without Shift. Escape and Return lie outside the character range and
            // carry no text.
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier,
                            key == Qt::Key_Escape || key == Qt::Key_Return ? QString() : QString(QChar(key).toLower()));
            QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : box, &press);
            for (int i = 0; i < 200 && answer == 0; ++i)
                ProcessUiEvents(5);
            // When the key answered nothing, the box is closed from code so that the worker can
            // return; otherwise the join would wait on an open box.
            if (answer == 0)
                box->done(0);
            worker.join();
            EXPECT_EQ(answer, byKey ? c.keyAnswer : c.enterAnswer);
        }
    }
}

TEST(MessageBoxTest, BoxesWithoutAWayOutIgnoreEscapeAndTheCloseBox)
{
    RealBoxes real;
    for (unsigned type : {MB_ABORTRETRYIGNORE, MB_YESNO}) {
        SCOPED_TRACE(type);
        std::atomic<int> answer{0};
        std::thread worker;
        QMessageBox* box = OpenRealBox(worker, answer, type);
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->windowFlags() & Qt::WindowCloseButtonHint);
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &esc);
        box->close();
        // Time for a wrong answer from Escape or the close request to reach the worker before both
        // checks.
        ProcessUiEvents(30);
        EXPECT_EQ(answer, 0);
        EXPECT_TRUE(box->isVisible());
        // Whichever button comes first will do, as only a non-zero answer is checked.
        box->buttons().front()->click();
        for (int i = 0; i < 200 && answer == 0; ++i)
            ProcessUiEvents(5);
        worker.join();
        EXPECT_NE(answer, 0);
    }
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
