/*
 * Decides which thread counts as the UI thread and carries functions to it, either waiting until
 * they have run or leaving them queued on the application object. The thread that constructed the
 * application decides the answer; while no application exists, the first thread that asked does.
 * The blocking call depends on that answer, because a UI thread that queued work to itself and
 * then waited would wait forever.
 */
#include "framework/ui_thread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace framework {

namespace {

std::atomic<std::thread::id> g_uiThreadId{};

// Held by shared_ptr on both sides: the caller may wake and return while the UI thread is still
// releasing the mutex, which must not be destroyed under it.
struct CallState {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

// The thread that constructs the application. Asking Qt for the current thread instead
// would make Qt adopt every worker that asks, with data it frees only as the thread exits.
std::atomic<std::thread::id> g_appThreadId{};

void RecordApplicationThread()
{
    g_appThreadId = std::this_thread::get_id();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(RecordApplicationThread)

bool IsUiThread()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        std::thread::id appThread = g_appThreadId.load();
        if (appThread != std::thread::id())
            return appThread == std::this_thread::get_id();
        return QThread::currentThread() == app->thread();
    }
    std::thread::id expected{};
    std::thread::id self = std::this_thread::get_id();
    // Before an application exists the first caller counts as the UI thread.
    if (g_uiThreadId.compare_exchange_strong(expected, self))
        return true;
    // A failed exchange has loaded the stored id into expected, so this compares the caller with
    // the first one.
    return expected == self;
}

void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    // QApplication keeps references to argc and argv, so they must outlive this call.
    static int argc = 1;
    static char name[] = "tarnwell";
    static char* argv[] = {name, nullptr};
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    new QApplication(argc, argv);   // lives for the process
}

void CallOnUiThread(const std::function<void()>& fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || IsUiThread()) {
        fn();
        return;
    }
    auto state = std::make_shared<CallState>();
    // Capturing fn by reference works because the caller stays blocked below until it has run.
    bool queued = QMetaObject::invokeMethod(app, [state, &fn] {
        fn();
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->done.notify_all();
    }, Qt::QueuedConnection);
    if (!queued) {
        fn();
        return;
    }
    std::unique_lock lock(state->mutex);
    // The flag covers a function that finished before the wait began, as well as spurious
    // wake-ups.
    state->done.wait(lock, [&] { return state->finished; });
}

void PostToUiThread(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void ProcessUiEvents(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // The body runs before the time is tested, so ms of 0 still gives one pass.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (timer.elapsed() < ms)
            QThread::msleep(1);
    } while (timer.elapsed() < ms);
}

} // namespace framework
