// Instance guard, privilege step, library loading, shell opening and the current directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/drives_internal.h"
#include "platform/instance_guard.h"
#include "platform/library_internal.h"
#include "platform/privilege.h"
#include "platform/shell_internal.h"
#include "tests/support/sandbox.h"

using namespace platform;
namespace fs = std::filesystem;
using tarnwell::test::Sandbox;
using tarnwell::test::WriteFile;

namespace {

// What a second process sees: 1 if OpenMutexA finds the guard held, 0 if not; 2 if it could
// take the guard itself.
int ProbeFromChild(const std::string& name)
{
    pid_t pid = fork();
    if (pid == 0) {
        MutexHandle open = OpenMutexA(name);
        if (open) {
            CloseHandle(open);
            _exit(CreateMutexA(name) ? 3 : 1);
        }
        MutexHandle created = CreateMutexA(name);
        _exit(created ? 2 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(InstanceGuard, SecondProcessSeesTheGuardUntilTheHolderEnds)
{
    const std::string name = "hPrevInstance";
    EXPECT_EQ(OpenMutexA(name), nullptr);
    EXPECT_EQ(ProbeFromChild(name), 2);  // nobody holds it: the child could take it

    MutexHandle mine = CreateMutexA(name);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(ProbeFromChild(name), 1);
    CloseHandle(mine);
    EXPECT_EQ(ProbeFromChild(name), 2);

    // A holder that ends (even without cleaning up) leaves no guard behind.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        MutexHandle h = CreateMutexA(name);
        char c = h ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    MutexHandle seen = OpenMutexA(name);
    EXPECT_NE(seen, nullptr);
    CloseHandle(seen);
    EXPECT_EQ(CreateMutexA(name), nullptr);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(OpenMutexA(name), nullptr);
    close(ready[0]);
    close(ready[1]);
    // The lock file is in the runtime folder, not beside the user's files.
    EXPECT_TRUE(fs::exists(Sandbox::Root() / "run" / name));
}

TEST(Privilege, RaisingReadSearchNeverFailsForLackOfPermission)
{
    int error = -1;
    EXPECT_EQ(EnableReadSearchPrivilege(error), PrivilegeResult::Ok);
    EXPECT_EQ(error, 0);
}

TEST(Library, DllNamesMapToSharedObjects)
{
    EXPECT_EQ(SharedObjectName("UNLHA32.DLL"), "libunlha32.so");
    EXPECT_EQ(SharedObjectName("C:\\X\\Foo.dll"), "libfoo.so");
    SetLibrarySearchDirsForTest({Sandbox::Root().string()});
    EXPECT_EQ(LoadLibraryA("NO-SUCH-LIBRARY.DLL"), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "Unlha"), nullptr);
    // A file with the right name that is no library does not load.
    WriteFile(Sandbox::Root() / "libbroken.so", 10);
    EXPECT_EQ(LoadLibraryA("BROKEN.DLL"), nullptr);
    SetLibrarySearchDirsForTest({});
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = Sandbox::MakeDir("shell");
        fs::create_directories(root / "WORK" / "help");
        WriteFile(root / "WORK" / "help" / "index.htm", 10);
        ConfigureDrivesFromList("C=" + root.string());
        old = fs::current_path();
        fs::current_path(root / "WORK");
        SetShellOpenHookForTest([this](const std::string& p) {
            opened.push_back(p);
            return true;
        });
    }
    void TearDown() override
    {
        SetShellOpenHookForTest(nullptr);
        fs::current_path(old);
        ResetDrivesForTest();
    }
    fs::path root, old;
    std::vector<std::string> opened;
};

TEST_F(ShellTest, OpensExistingFilesOnly)
{
    EXPECT_EQ(GetCurrentDirectoryA(), "C:\\WORK");
    EXPECT_TRUE(ShellOpen("help\\index.htm"));
    EXPECT_TRUE(ShellOpen("C:\\WORK\\help\\index.htm"));
    EXPECT_FALSE(ShellOpen("help\\missing.htm"));
    EXPECT_FALSE(ShellOpen("Q:\\x"));
    std::string native = (root / "WORK" / "help" / "index.htm").string();
    EXPECT_EQ(opened, (std::vector<std::string>{native, native}));
    fs::current_path(root);
    EXPECT_EQ(GetCurrentDirectoryA(), "C:\\");
    fs::current_path("/");
    EXPECT_EQ(GetCurrentDirectoryA(), "");
    EXPECT_FALSE(ShellOpen("help\\index.htm"));

    // A working directory on no drive still finds its own help, and ".." never climbs out.
    fs::path outside = Sandbox::MakeDir("nodrive");
    WriteFile(outside / "help" / "index.htm", 10);
    fs::current_path(outside);
    EXPECT_EQ(GetCurrentDirectoryA(), "");
    opened.clear();
    EXPECT_TRUE(ShellOpen("help\\index.htm"));
    EXPECT_FALSE(ShellOpen("help\\..\\help\\index.htm"));
    EXPECT_EQ(opened, (std::vector<std::string>{(outside / "help" / "index.htm").string()}));
}
