// Start-up and exit of the application object, and the single-instance guard across processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/main_app.h"
#include "framework/ui_thread.h"
#include "mainwnd/main_dialog.h"
#include "platform/drives_internal.h"
#include "platform/instance_guard.h"
#include "tests/support/scripted_seam.h"

// Handed to posix_spawn as the child's environment, so the started program sees the sandbox's
// variables and whatever setenv changed in this process.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Opens the guard by name instead of creating it, so that asking does not take it. The handle is
// closed at once: the tests later expect the guard to be gone, and a handle kept here could hold
// it.
bool GuardHeld()
{
    platform::MutexHandle h = platform::OpenMutexA("hPrevInstance");
    if (!h)
        return false;
    platform::CloseHandle(h);
    return true;
}

// Up to 2000 tries 10 ms apart, so about 20 seconds, then one last try after the final sleep. It
// returns as soon as the condition holds.
bool Eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// The folder named in the environment comes first; without it the program is looked for beside the
// running test binary.
fs::path Program()
{
    if (const char* dir = std::getenv("TARNWELL_BIN_DIR"))
        return fs::path(dir) / "tarnwell";
    return fs::read_symlink("/proc/self/exe").parent_path() / "tarnwell";
}

// The program, offscreen, in this test's sandbox (its settings, runtime folder and drives).
pid_t StartProgram()
{
    std::string path = Program().string();
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status, or -1 if the process is still running when the wait gives up.
int WaitForExit(pid_t pid)
{
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended. That
    // success also reaps the child, so the pid must not be waited for or killed afterwards. After
    // -1 the child still exists and is the caller's to end.
    if (!Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }))
        return -1;
    // A death by signal is told apart from an ordinary status as shells do it: SIGKILL, 9, gives
    // 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The wait reaps the killed child, so its process is really gone when this returns and no zombie
// keeps the pid.
void Kill(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

class AppStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(GuardHeld());
        platform::ResetDrivesForTest();
    }
};

}  // namespace

TEST_F(AppStartTest, ASecondCopyEndsSilentlyWhileTheFirstRunsAndALaterCopyStarts)
{
    ASSERT_TRUE(fs::exists(Program())) << Program();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    pid_t first = StartProgram();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(Eventually(GuardHeld)) << "the first copy takes the guard";

    pid_t second = StartProgram();
    ASSERT_GT(second, 0);
    int status = WaitForExit(second);
    if (status == -1)
        Kill(second);
    EXPECT_EQ(status, 0) << "the second copy ends at once, without an error";
    // Signal 0 delivers nothing and just checks that the process can be signalled.
    EXPECT_EQ(kill(first, 0), 0) << "the first copy runs on";
    EXPECT_TRUE(GuardHeld());

    // A copy killed outright leaves no stale guard behind.
    Kill(first);
    EXPECT_TRUE(Eventually([] { return !GuardHeld(); }));
    pid_t third = StartProgram();
    ASSERT_GT(third, 0);
    EXPECT_TRUE(Eventually(GuardHeld)) << "a copy after the first has ended starts";
    Kill(third);
}

TEST_F(AppStartTest, StartUpRunsTheMainWindowUnderTheGuardAndExitReleasesIt)
{
    ScriptedSeam seam;
    bool guardHeldMeanwhile = false;
    // Plays the user of dialog 102. It pumps UI events until the window is initialized, then ends
    // the dialog; without that InitInstance would not get past the dialog.
    seam.dialogScripts[102].push_back([&](CDialog& d) {
        auto& w = static_cast<CMainDialog&>(d);
        while (!w.IsInitialized())
            framework::ProcessUiEvents(10);
        // Kept in a variable that starts false, so the check after InitInstance also fails if this
        // script never ran.
        guardHeldMeanwhile = GuardHeld();
        EXPECT_EQ(TheApp().m_pMainWnd, &d);
        d.EndDialog(IDOK);
    });
    CMainApp& app = TheApp();
    EXPECT_FALSE(app.InitInstance()) << "start-up always answers false";
    EXPECT_EQ(seam.dialogsShown.front(), 102);
    EXPECT_TRUE(guardHeldMeanwhile);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    // The guard outlives InitInstance and is given back by ExitInstance, which the checks below
    // confirm.
    EXPECT_NE(app.m_instanceMutex, nullptr);
    EXPECT_TRUE(seam.messageBoxes.empty()) << "no privilege message for a normal start";
    app.ExitInstance();
    EXPECT_EQ(app.m_instanceMutex, nullptr);
    EXPECT_FALSE(GuardHeld());
}

TEST_F(AppStartTest, StartUpWhileAnotherCopyHoldsTheGuardShowsNothing)
{
    // This process plays the other copy by holding the guard itself, so no second program is
    // needed.
    platform::MutexHandle other = platform::CreateMutexA("hPrevInstance");
    ASSERT_NE(other, nullptr);
    ScriptedSeam seam;
    CMainApp& app = TheApp();
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(seam.dialogsShown.empty());
    EXPECT_TRUE(seam.messageBoxes.empty());
    EXPECT_EQ(app.m_instanceMutex, nullptr);
    app.ExitInstance();
    EXPECT_TRUE(GuardHeld()) << "exit leaves the other copy's guard alone";
    platform::ReleaseMutex(other);
    platform::CloseHandle(other);
}
