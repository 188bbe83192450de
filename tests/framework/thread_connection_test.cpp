// Worker threads that end themselves, and the connection dialog through the seam.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "framework/connection_dialog.h"
#include "framework/thread.h"
#include "framework/ui_thread.h"
#include "platform/drives.h"
#include "tests/support/sandbox.h"
#include "tests/support/scripted_seam.h"

namespace {

// Counts what a self-deleting worker thread does, and checks which drive letter an answered
// connection dialog adds. The counters live outside the worker because the object is gone by the
// time they are read. They are atomic, as the worker's hooks raise them while the UI thread polls
// destroyed.
struct Events {
    std::atomic<int> init{0}, run{0}, exit{0}, destroyed{0};
};

class Worker : public CWinThread {
public:
    Worker(Events& e, bool runLoop) : m_events(e), m_runLoop(runLoop) {}
    ~Worker() override { ++m_events.destroyed; }
    BOOL InitInstance() override
    {
        ++m_events.init;
        // FALSE skips Run and leads straight to ExitInstance, hence 0 runs but still one exit in
        // the first case.
        return m_runLoop ? TRUE : FALSE;
    }
    int Run() override
    {
        ++m_events.run;
        return CWinThread::Run();
    }
    int ExitInstance() override
    {
        ++m_events.exit;
        return 0;
    }

private:
    Events& m_events;
    bool m_runLoop;
};

TEST(ThreadTest, AutoDeletingThreadsRunTheirHooksAndEndThemselves)
{
    struct Case { bool runLoop; int runs; };
    for (Case c : {Case{false, 0}, Case{true, 1}}) {
        Events events;
        // Never deleted here: the thread object destroys itself, so the pointer must not be used
        // after the start.
        auto* worker = new Worker(events, c.runLoop);
        ASSERT_TRUE(worker->CreateThread());
        for (int i = 0; i < 500 && events.destroyed == 0; ++i)
            ProcessUiEvents(2);
        EXPECT_EQ(events.init, 1);
        EXPECT_EQ(events.run, c.runs);
        EXPECT_EQ(events.exit, 1);   // through Run's base or directly
        EXPECT_EQ(events.destroyed, 1);
    }
}

TEST(ConnectionDialogTest, TheAnsweredDirectoryGetsTheLowestFreeLetter)
{
    ScriptedSeam seam;
    std::filesystem::path share = tarnwell::test::Sandbox::MakeDir("share");
    uint32_t before = platform::GetLogicalDrives();
    seam.connectionAnswers = {share.string(), ""};
    EXPECT_EQ(WNetConnectionDialog(nullptr, RESOURCETYPE_DISK), NO_ERROR);
    uint32_t added = platform::GetLogicalDrives() & ~before;
    ASSERT_NE(added, 0u);
    // Bit 0 stands for A, so a new mask of 8 has three trailing zeros and gives D. The count is
    // undefined for 0, which the ASSERT rules out.
    char letter = static_cast<char>('A' + __builtin_ctz(added));
    EXPECT_EQ(std::filesystem::path(platform::NativeRoot(letter)), share);
    // Cancel connects nothing.
    before = platform::GetLogicalDrives();
    EXPECT_NE(WNetConnectionDialog(nullptr, RESOURCETYPE_DISK), NO_ERROR);
    EXPECT_EQ(platform::GetLogicalDrives(), before);
    EXPECT_EQ(seam.connectionDialogs, 2);
}

} // namespace
