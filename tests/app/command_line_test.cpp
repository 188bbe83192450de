// The two answered options of the built program, run as a packager's tools run it: no display,
// no platform chosen. Any other argument starts the window as before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_guard.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

fs::path Program()
{
    if (const char* dir = std::getenv("TARNWELL_BIN_DIR"))
        return fs::path(dir) / "tarnwell";
    return fs::read_symlink("/proc/self/exe").parent_path() / "tarnwell";
}

struct RunResult {
    int status = -1;  // exit status; 128 + signal; -1 when it did not end in time
    std::string out;
};

// This test's environment without any display or platform choice, plus the given entries.
std::vector<std::string> Environment(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // Compares the whole name before the equals sign, so a longer name that merely begins with
        // DISPLAY stays. An entry without the sign is taken whole.
        std::string name = entry.substr(0, entry.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM")
            env.push_back(entry);
    }
    // The extra entries come after the filter, so a QT_QPA_PLATFORM given by the caller is the
    // sole one in the list.
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int outFd)
{
    std::string path = Program().string();
    std::vector<std::string> argStore{path};
    argStore.insert(argStore.end(), args.begin(), args.end());
    // The pointers are collected after argStore is full, and envStore is likewise complete before
    // its loop. A vector that grew later would move its strings and leave pointers to the old ones
    // dangling.
    std::vector<char*> argv, envp;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = env;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made as descriptor 1 does not inherit close-on-exec, so the child keeps its
    // standard output although the descriptor passed in is closed on exec.
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs the program to its end (at most 20 s), collecting its standard output.
RunResult RunProgram(const std::vector<std::string>& args)
{
    RunResult run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return run;
    pid_t pid = Spawn(args, Environment({}), fds[1]);
    // The parent must drop its write end, or the read below would never see the end of the output
    // after the program has ended.
    close(fds[1]);
    if (pid <= 0) {
        close(fds[0]);
        return run;
    }
    // One deadline covers both the reading and the wait for the exit, so the two phases together
    // get 20 s.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buf[4096];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        // The 100 ms limit on poll brings the loop back to the deadline check even when the
        // program prints nothing.
        if (std::chrono::steady_clock::now() > deadline || poll(&p, 1, 100) < 0)
            break;
        if (p.revents == 0)
            continue;
        ssize_t n = read(fds[0], buf, sizeof buf);
        // A closed pipe also sets revents, so the loop gets here and read answers 0 once the
        // buffered output is used up.
        if (n <= 0)
            break;
        run.out.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        // Closing the output does not prove that the program has ended. One that runs past the
        // deadline is killed and reaped, and the result keeps status -1 with the output read so
        // far.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

bool GuardHeld()
{
    platform::MutexHandle h = platform::OpenMutexA("hPrevInstance");
    if (!h)
        return false;
    platform::CloseHandle(h);
    return true;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(CommandLineTest, VersionAndHelpAnswerWithoutADisplayAndWithoutTheWindow)
{
    ASSERT_TRUE(fs::exists(Program())) << Program();
    ASSERT_FALSE(GuardHeld());

    RunResult version = RunProgram({"--version"});
    EXPECT_EQ(version.status, 0) << version.out;
    // The version macro must expand to a string literal, since the compiler joins it with its
    // neighbours here.
    EXPECT_EQ(version.out, "Tarnwell " TARNWELL_VERSION "\n");

    // The first of the two options counts; arguments around it are ignored.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"unknown", "--help"}, {"--help", "--version"}}) {
        RunResult help = RunProgram(args);
        EXPECT_EQ(help.status, 0) << args.front();
        EXPECT_TRUE(help.out.starts_with("Usage: tarnwell")) << help.out;
        for (const char* part : {"--help", "--version", "TARNWELL_DRIVES", "tarnwell.INI",
                                 "XDG_CONFIG_HOME", "libunlha32.so"})
            EXPECT_TRUE(Contains(help.out, part)) << part;
    }
    // The reverse of the last pair above: with the version option first, the help option after it
    // changes nothing.
    EXPECT_EQ(RunProgram({"--version", "--help"}).out, version.out);
    EXPECT_FALSE(GuardHeld()) << "no start-up ran";
}

TEST(CommandLineTest, AnyOtherArgumentIsIgnoredAndTheWindowStarts)
{
    ASSERT_FALSE(GuardHeld());
    int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    // Near misses of the two options: a short form, and a word that begins with the full version
    // option. Prefix matching would answer and exit instead of starting the window.
    pid_t pid = Spawn({"-h", "--versions", "C:\\"}, Environment({"QT_QPA_PLATFORM=offscreen"}), devNull);
    close(devNull);
    ASSERT_GT(pid, 0);
    bool started = false;
    // Waits through up to 2000 sleeps of 10 ms, ending as soon as the child's guard appears.
    for (int i = 0; i < 2000 && !started; ++i) {
        started = GuardHeld();
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(started) << "the window's start-up runs";
    // An answer of 0 means that the child exists and has not ended; an exited child would give its
    // pid.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "and the program keeps running";
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
