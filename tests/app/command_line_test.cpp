// The two answered options of the built program, run as a packager's tools run it: no display,
// no platform chosen. Any other argument starts the window as before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// The initial -1 also stands for a run whose pipes or process could not be created, so a test
// comparing status fails in those cases too.
struct RunResult {
    int status = -1;  // exit status; 128 + signal; -1 when it did not end in time
    bool coreDumped = false;
    std::string out, err;
};

// This test's environment without any display or platform choice, plus the given entries
// (which replace those of the same name).
std::vector<std::string> Environment(const std::vector<std::string>& extra)
{
    // The name is the text before the first '='. Values may hold further ones:
    // \"TARNWELL_DRIVES=C=/x\" has the name TARNWELL_DRIVES.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = nameOf(entry);
        bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) { return nameOf(x) == name; });
        // Replaced entries are dropped here and not just overridden by the ones added later,
        // because a name that occurs twice in an environment has no dependable value.
        if (!replaced && name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM")
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Standard error goes to errFd, or nowhere when it is -1.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int outFd, int errFd = -1)
{
    std::string path = Program().string();
    // The argument strings are copied because posix_spawn wants pointers to non-const characters.
    // The pointers collected below stay valid as long as neither store is changed afterwards, so
    // both are filled completely first.
    std::vector<std::string> argStore{path};
    argStore.insert(argStore.end(), args.begin(), args.end());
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
    // The duplicates made by dup2 do not carry close-on-exec. The child therefore keeps
    // descriptors 1 and 2, while the O_CLOEXEC pipe ends they came from vanish when the program
    // starts.
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    if (errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs the program to its end (at most 20 s) without a display, collecting its standard
// output and standard error.
RunResult RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
{
    RunResult run;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    pid_t pid = Spawn(args, Environment(env), out[1], err[1]);
    // The parent's write ends must go before reading starts. While one stays open the pipe never
    // reports its end, and the loop below would run to the deadline even after the child has
    // exited.
    close(out[1]);
    close(err[1]);
    if (pid <= 0) {
        close(out[0]);
        close(err[0]);
        return run;
    }
    // One deadline covers both the reading and the wait for the exit, so the two together stay
    // near 20 seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buf[4096];
    // Both pipes are watched together. Draining one to its end before the other could deadlock:
    // the child would block on the full second pipe and never close the first.
    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    while ((p[0].fd >= 0 || p[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
        // The 100 ms limit lets the loop look at the deadline even when the child writes nothing.
        if (poll(p, 2, 100) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // A finished pipe has its descriptor set to -1, which poll skips, so the loop goes on
            // with the other one alone.
            if (p[i].fd < 0 || p[i].revents == 0)
                continue;
            // A hang-up also sets revents. The read then returns what is left, or 0 at the end,
            // which closes this side.
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(p[i].fd);
                p[i].fd = -1;
            }
        }
    }
    for (pollfd& f : p)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    // Closed outputs do not mean that the process has ended, so its exit is polled separately.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // A run past the deadline is killed and reaped. Its status stays -1, and the output
            // gathered so far is returned with it.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.coreDumped = WIFSIGNALED(status) && WCOREDUMP(status);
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
    // TARNWELL_VERSION has to be a string literal, since it is joined with its neighbours at
    // compile time.
    EXPECT_EQ(version.out, "Tarnwell " TARNWELL_VERSION "\n");

    // The first of the two options counts; arguments around it are ignored.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"unknown", "--help"}, {"--help", "--version"}}) {
        RunResult help = RunProgram(args);
        EXPECT_EQ(help.status, 0) << args.front();
        EXPECT_TRUE(help.out.starts_with("Usage: tarnwell")) << help.out;
        for (const char* part : {"--help", "--version", "TARNWELL_DRIVES", "TARNWELL_SCAN_HELPERS",
                                 "not an absolute", "tarnwell.INI", "XDG_CONFIG_HOME", "libunlha32.so",
                                 "Exit status", "no display"})
            EXPECT_TRUE(Contains(help.out, part)) << part;
    }
    // The reverse order of the case above: here the version comes first and is the answer.
    EXPECT_EQ(RunProgram({"--version", "--help"}).out, version.out);
    EXPECT_FALSE(GuardHeld()) << "no start-up ran";
}

TEST(CommandLineTest, AnyOtherArgumentIsIgnoredAndTheWindowStarts)
{
    ASSERT_FALSE(GuardHeld());
    int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    // Near misses on purpose: \"-h\" is not \"--help\" and \"--versions\" is not \"--version\", so
    // both must be ignored like the plain path after them.
    pid_t pid = Spawn({"-h", "--versions", "C:\\"}, Environment({"QT_QPA_PLATFORM=offscreen"}), devNull);
    close(devNull);
    ASSERT_GT(pid, 0);
    bool started = false;
    for (int i = 0; i < 2000 && !started; ++i) {
        started = GuardHeld();
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(started) << "the window's start-up runs";
    // 0 from waitpid means that the child exists and has not ended.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "and the program keeps running";
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Without a display the program says so in one line and ends with status 1: no abort, no core.
// A drive list entry that gives no drive is named first.
TEST(CommandLineTest, WithoutADisplayOneLineAndStatusOneAfterTheIgnoredDrivesAreNamed)
{
    ASSERT_FALSE(GuardHeld());
    const char* sandboxDrives = std::getenv("TARNWELL_DRIVES");
    ASSERT_NE(sandboxDrives, nullptr);
    // Two bad entries follow the sandbox's own drives: D names a relative folder, and the space
    // before E spoils the LETTER=FOLDER form. The quoted text in the expected messages keeps that
    // space.
    const std::string drives = std::string("TARNWELL_DRIVES=") + sandboxDrives + ";D=relative/folder; E=/tmp";
    struct Case { const char* name; std::vector<std::string> env; const char* tried; } cases[] = {
        {"no display set", {drives}, "DISPLAY and WAYLAND_DISPLAY are not set"},
        {"a display that is not there", {drives, "DISPLAY=:9876"}, "cannot open DISPLAY=:9876"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RunResult run = RunProgram({}, k.env);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_FALSE(run.coreDumped);
        EXPECT_EQ(run.out, "");
        // The whole of standard error is compared, which fixes the order of the lines and leaves
        // no room for an extra one, such as a message from the UI library.
        EXPECT_EQ(run.err,
                  "tarnwell: TARNWELL_DRIVES: \"D=relative/folder\" is ignored: the folder is not an absolute path\n"
                  "tarnwell: TARNWELL_DRIVES: \" E=/tmp\" is ignored: not of the form LETTER=FOLDER\n"
                  "tarnwell: no display found (" + std::string(k.tried) +
                      "); run it in a desktop session, or set DISPLAY to a running X server\n");
    }
    EXPECT_FALSE(GuardHeld()) << "no start-up ran";
}
