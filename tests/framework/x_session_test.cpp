// Windows on a real X server: a bare one (no window manager, so frames have no margins) and
// one under openbox. Where Xvfb is installed, XSessions starts each server and runs this test
// program again on it for the tests whose outcome depends on the frame (the outer size after
// a user's resize, where dialogs and boxes open, fixed frames) or on where the server sends
// keys; XSession tests run only inside such a session.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/dialog.h"
#include "framework/message_box.h"
#include "framework/ui_thread.h"
#include "res/dialog_templates.h"
#include "tests/framework/test_dialogs.h"
#include "tests/support/sandbox.h"
#include "tests/support/scripted_seam.h"
#include "tests/support/x_input.h"

extern char** environ;

using namespace fwtest;
using tarnwell::test::XInput;
namespace fs = std::filesystem;

namespace {

// "bare" or "wm" inside a session this test started, else null.
const char* SessionKind()
{
    return std::getenv("TARNWELL_X_SESSION");
}

std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0)
            return (fs::path(dir) / name).string();
    return {};
}

// Starts argv[0] with the environment plus extra; outFd (if not -1) becomes its standard
// output and error, keepFd (if not -1) is passed on as descriptor 3.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra, int outFd,
            int keepFd = -1)
{
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || x.substr(0, x.find('=')) == name;
        if (!replaced)
            envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), extra.begin(), extra.end());
    std::vector<std::string> argStore = args;
    std::vector<char*> argv, envp;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (keepFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
    pid_t pid = -1;
    if (posix_spawn(&pid, argStore[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void Stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// Runs args to the end (at most limit), its output into outFile; the exit status, -1 on
// a time-out.
int RunToEnd(const std::vector<std::string>& args, const std::vector<std::string>& extra,
             const fs::path& outFile, std::chrono::seconds limit)
{
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = Spawn(args, extra, out);
    close(out);
    if (pid <= 0)
        return -1;
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            Stop(pid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An Xvfb server on a display of its own choosing.
class XServer {
public:
    ~XServer()
    {
        Stop(m_wm);
        Stop(m_server);
    }
    bool Start(const std::string& xvfb)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        m_server = Spawn({xvfb, "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {},
                         -1, fds[1]);
        close(fds[1]);
        std::string number;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (m_server > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty())
            return false;
        m_display = ":" + number;
        return true;
    }
    // Starts openbox and waits until it manages the screen (xprop sees its check window). One
    // that ended or hung before that, as on a loaded machine now and then, is started once
    // more; what it said goes into why.
    bool StartWindowManager(const std::string& openbox, const std::string& xprop, std::string& why)
    {
        const fs::path answer = tarnwell::test::Sandbox::Root() / "xprop-root.txt";
        const fs::path said = tarnwell::test::Sandbox::Root() / "openbox.txt";
        for (int start = 0; start < 2; ++start) {
            const int out = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            m_wm = Spawn({openbox, "--sm-disable"}, {"DISPLAY=" + m_display}, out);
            if (out >= 0)
                close(out);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (m_wm > 0 && std::chrono::steady_clock::now() < deadline) {
                if (waitpid(m_wm, nullptr, WNOHANG) == m_wm) {
                    m_wm = -1;
                    break;
                }
                RunToEnd({xprop, "-root", "_NET_SUPPORTING_WM_CHECK"}, {"DISPLAY=" + m_display}, answer,
                         std::chrono::seconds(5));
                if (ReadAll(answer).find("window id") != std::string::npos)
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            why += "openbox did not manage the screen; it said: " + ReadAll(said) + "\n";
            Stop(m_wm);
        }
        return false;
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_server = -1;
    pid_t m_wm = -1;
    std::string m_display;
};

TEST(XSessions, WindowTestsPassOnABareServerAndUnderAWindowManager)
{
    if (SessionKind())
        GTEST_SKIP() << "inside a session";
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty())
        GTEST_SKIP() << "no Xvfb";
    const std::string openbox = FindProgram("openbox"), xprop = FindProgram("xprop");
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    struct Session { const char* kind; bool wm; };
    for (Session s : {Session{"bare", false}, Session{"wm", true}}) {
        SCOPED_TRACE(s.kind);
        if (s.wm && (openbox.empty() || xprop.empty())) {
            ADD_FAILURE() << "openbox or xprop is missing (tools/setup.sh --test installs them)";
            continue;
        }
        // A window manager on a loaded machine now and then reports a frame late, and the
        // toolkit then has the owner's frame without its margins for a moment: one fresh
        // session more before a failure counts, so that only an offset seen twice fails.
        std::string logs;
        int status = -1;
        for (int attempt = 1; attempt <= 2 && status != 0; ++attempt) {
            XServer server;
            ASSERT_TRUE(server.Start(xvfb));
            if (s.wm && !server.StartWindowManager(openbox, xprop, logs))
                continue;
            fs::path log = tarnwell::test::Sandbox::Root() /
                           (std::string("x-session-") + s.kind + "-" + std::to_string(attempt) + ".txt");
            status = RunToEnd({self, "--gtest_filter=WindowGeometryTest.OuterSizeIsTheRealOne*:WindowGeometryTest.*Centred*:XSession.*"},
                              {"DISPLAY=" + server.Display(), "QT_QPA_PLATFORM=xcb",
                               std::string("TARNWELL_X_SESSION=") + s.kind},
                              log, std::chrono::seconds(120));
            logs += "--- session " + std::to_string(attempt) + "\n" + ReadAll(log);
        }
        EXPECT_EQ(status, 0) << logs;
    }
}

// The window manager's view of a window: its _NET_WM_ALLOWED_ACTIONS as xprop prints them.
std::string AllowedActions(QWidget* window)
{
    const std::string xprop = FindProgram("xprop");
    fs::path answer = tarnwell::test::Sandbox::Root() / "xprop-window.txt";
    RunToEnd({xprop, "-id", std::to_string(window->winId()), "_NET_WM_ALLOWED_ACTIONS"}, {}, answer,
             std::chrono::seconds(5));
    return ReadAll(answer);
}

constexpr int kFixedTemplate = 9003;

// Under a window manager a modal frame offers neither sizing nor maximising; the sizable test
// template offers both, so the question is a fair one.
TEST(XSession, ModalFrameIsNotSizableUnderAWindowManager)
{
    if (!SessionKind() || std::string(SessionKind()) != "wm")
        GTEST_SKIP() << "needs a session with a window manager";
    RegisterTestTemplate();
    res::DialogTemplate fixed = *res::FindDialogTemplate(res::IDD_NEWDIR);
    fixed.id = kFixedTemplate;
    RegisterDialogTemplate(fixed);

    struct Case { int templateId; bool sizable; } cases[] = {{kTestTemplate, true}, {kFixedTemplate, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateId);
        struct Shown : CDialog {
            explicit Shown(int id) : CDialog(id, nullptr) {}
        } dialog(c.templateId);
        ASSERT_TRUE(dialog.Create());
        std::string actions;
        for (int i = 0; i < 50; ++i) {   // until the window manager has framed the window
            ProcessUiEvents(40);
            actions = AllowedActions(dialog.Widget());
            if (actions.find("_NET_WM_ACTION_MOVE") != std::string::npos)
                break;
        }
        EXPECT_EQ(actions.find("_NET_WM_ACTION_RESIZE") != std::string::npos, c.sizable) << actions;
        EXPECT_EQ(actions.find("_NET_WM_ACTION_MAXIMIZE_HORZ") != std::string::npos, c.sizable) << actions;
        // A resize asked of the window manager leaves a modal frame as it is.
        QSize before = dialog.Widget()->size();
        dialog.Widget()->windowHandle()->resize(before + QSize(80, 60));
        ProcessUiEvents(300);
        EXPECT_EQ(dialog.Widget()->size() == before, !c.sizable);
        dialog.DestroyWindow();
    }
}

// Whether keys typed now reach window: the server's input focus is on it and the toolkit has
// it as the active window (waits a little for both).
bool HoldsTheKeys(XInput& keyboard, QWidget* window)
{
    return QTest::qWaitFor([&] {
        return keyboard.FocusWindow() == window->winId() && QApplication::activeWindow() == window;
    }, 3000);
}

// Ends dialog d by a key from the keyboard, once d holds the keys. A dialog the key does not
// reach is ended with IDABORT, so that the test fails instead of waiting for ever.
void EndByKey(XInput& keyboard, CDialog& d, uint32_t keysym)
{
    QWidget* window = d.Widget();
    QTimer::singleShot(5000, window, [&d] { d.EndDialog(IDABORT); });
    if (!HoldsTheKeys(keyboard, window)) {
        ADD_FAILURE() << "the dialog does not hold the keys (the server's focus is on " << keyboard.FocusWindow()
                      << ", the dialog is " << window->winId() << ")";
        d.EndDialog(IDABORT);
        return;
    }
    keyboard.PressKey(keysym);
}

// When a modal dialog ends, the keys go back to its owner, with or without a window manager:
// the next key reaches the control that had the focus there, without a click first. A dialog
// run without an owner gives them back to the window that had them when it opened.
TEST(XSession, KeysGoBackToTheOwnerWhenAModalDialogEnds)
{
    if (!SessionKind())
        GTEST_SKIP() << "needs a session";
    XInput keyboard;
    if (!keyboard.Connected())
        GTEST_SKIP() << "built without the X test extension";
    RegisterTestTemplate();
    keyboard.MovePointer(1279, 1023);   // over no window, so keys follow the focus alone
    ScriptedSeam seam;
    TestDialog owner;
    ASSERT_TRUE(owner.Create());
    QWidget* ownerWindow = owner.Widget();
    ownerWindow->activateWindow();
    ASSERT_TRUE(HoldsTheKeys(keyboard, ownerWindow));
    owner.GetDlgItem(kEdit)->SetFocus();

    // A dialog over the owner and one over that: Esc ends the inner, Return (the default
    // button) the outer.
    CDialog outer(res::IDD_NEWDIR, &owner);
    CDialog inner(res::IDD_NEWDIR, &outer);
    auto& scripts = seam.dialogScripts[res::IDD_NEWDIR];
    scripts.push_back([&](CDialog& d) {
        EXPECT_TRUE(HoldsTheKeys(keyboard, d.Widget()));
        EXPECT_EQ(inner.DoModal(), IDCANCEL);
        EndByKey(keyboard, d, XInput::kReturn);
    });
    scripts.push_back([&](CDialog& d) { EndByKey(keyboard, d, XInput::kEscape); });
    EXPECT_EQ(outer.DoModal(), IDOK);
    EXPECT_TRUE(HoldsTheKeys(keyboard, ownerWindow)) << "after the outer dialog";

    CDialog orphan(res::IDD_NEWDIR, nullptr);
    scripts.push_back([&](CDialog& d) { EndByKey(keyboard, d, XInput::kEscape); });
    EXPECT_EQ(orphan.DoModal(), IDCANCEL);
    EXPECT_TRUE(HoldsTheKeys(keyboard, ownerWindow)) << "after the dialog without an owner";

    // The toolkit's own boxes do the same.
    UiSeam realBoxes;
    SetUiSeam(&realBoxes);
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        QTimer::singleShot(5000, box, [box] { box->reject(); });
        if (HoldsTheKeys(keyboard, box))
            keyboard.PressKey(XInput::kReturn);
    });
    EXPECT_EQ(MessageBoxA(&owner, "テスト", "テスト", MB_OKCANCEL), IDOK);
    SetUiSeam(&seam);
    EXPECT_TRUE(HoldsTheKeys(keyboard, ownerWindow)) << "after a message box";

    // The owner's control has the keys again: Esc there is the owner's cancel.
    EXPECT_EQ(QApplication::focusWidget(), owner.GetDlgItem(kEdit)->Widget());
    owner.commands.clear();
    keyboard.PressKey(XInput::kEscape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !owner.commands.empty(); }, 3000));
    EXPECT_EQ(owner.commands, std::vector<int>{IDCANCEL});
    owner.DestroyWindow();
}

} // namespace
