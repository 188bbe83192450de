#pragma once
// What the benchmarks that drive the real main window share: a sandbox for its settings,
// runtime folder and drive, a run of the window, its drive item and the wait for its scanner,
// and a probe of how long the UI thread keeps a posted call waiting.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QMouseEvent>

#include "framework/app.h"
#include "framework/tree_view_widget.h"
#include "framework/tree_store.h"
#include "framework/ui_thread.h"
#include "mainwnd/main_dialog.h"
#include "sizes/dir_node.h"
#include "tests/support/scripted_seam.h"

namespace bench {

inline double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Never the user's settings, runtime folder or drives: drive C is the benchmark's tree.
// Returns the sandbox folder, which the caller removes at the end.
inline std::filesystem::path EnterWindowSandbox(const std::string& name, const std::filesystem::path& driveC)
{
    namespace fs = std::filesystem;
    const fs::path sandbox = fs::temp_directory_path() / ("tarnwell-" + name + "-" + std::to_string(getpid()));
    fs::create_directories(sandbox / "config");
    fs::create_directories(sandbox / "run");
    fs::permissions(sandbox / "run", fs::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (sandbox / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (sandbox / "run").c_str(), 1);
    setenv("TARNWELL_DRIVES", ("C=" + driveC.string()).c_str(), 1);
    // A real display server when there is one (bench/window_bench.sh starts Xvfb).
    setenv("QT_QPA_PLATFORM", std::getenv("DISPLAY") ? "xcb" : "offscreen", 1);
    return sandbox;
}

// The item of drive C, the benchmark's tree.
inline HTREEITEM DriveItem(CMainDialog& w)
{
    for (HTREEITEM i = w.m_tree.GetRootItem(); i; i = w.m_tree.GetNextSiblingItem(i))
        if (auto* n = reinterpret_cast<CDirNode*>(w.m_tree.GetItemData(i)); n && n->GetPath() == "C:\\")
            return i;
    return nullptr;
}

// The view has taken over every change of the store.
inline bool ViewCaughtUp(CMainDialog& w)
{
    TreeStore& store = w.m_tree.Store();
    const auto lock = store.Lock();
    return store.JournalEmpty();
}

inline void SendMouse(QWidget* target, QEvent::Type type, QPoint pos)
{
    QMouseEvent event(type, pos, target->mapToGlobal(pos), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// What a user's double-click at pos sends.
inline void DoubleClick(QWidget* viewport, QPoint pos)
{
    SendMouse(viewport, QEvent::MouseButtonPress, pos);
    SendMouse(viewport, QEvent::MouseButtonRelease, pos);
    SendMouse(viewport, QEvent::MouseButtonDblClick, pos);
    SendMouse(viewport, QEvent::MouseButtonRelease, pos);
}

// The tree view and the point of drive C's item in its viewport; null when there is none.
inline QWidget* DriveItemAt(CMainDialog& w, QPoint& at)
{
    auto* view = dynamic_cast<framework::TreeViewWidget*>(w.m_tree.Widget());
    HTREEITEM drive = DriveItem(w);
    if (!view || !drive)
        return nullptr;
    at = view->RowRect(drive).center();
    return view->viewport();
}

// Serves the UI thread until drive C's scanner has ended.
inline void WaitIdle(CMainDialog& w)
{
    while (w.m_scanners[2].load())
        ProcessUiEvents(2);
}

// Runs the main window modally; body runs once the window has initialised, and the window ends
// when body returns, early or not.
template <class Body>
void RunInMainWindow(Body&& body)
{
    ScriptedSeam seam;
    CWinApp app;   // the window's settings are the application object's
    CMainDialog w;
    seam.dialogScripts[102].push_back([&](CDialog&) {
        while (!w.IsInitialized())
            ProcessUiEvents(5);
        body(w);
        w.EndDialog(IDCANCEL);
    });
    w.DoModal();
}

// Posts a probe to the UI thread every 2 ms; keeps every wait with the moment it began.
class StallProbe {
public:
    void Start()
    {
        m_running = true;
        m_thread = std::thread([this] {
            while (m_running) {
                double posted = Now();
                auto done = std::make_shared<std::atomic<bool>>(false);
                PostToUiThread([this, posted, done] {
                    Record(posted, Now() - posted);
                    *done = true;
                });
                while (!*done && m_running)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    void Stop()
    {
        m_running = false;
        m_thread.join();
    }
    void Reset(double origin = 0)
    {
        std::lock_guard lock(m_mutex);
        m_origin = origin;
        m_waits.clear();
    }
    // The longest waits, longest first, as (start after origin, wait) in seconds.
    std::vector<std::pair<double, double>> Longest(std::size_t n)
    {
        std::lock_guard lock(m_mutex);
        auto w = m_waits;
        std::sort(w.begin(), w.end(), [](auto& a, auto& b) { return a.second > b.second; });
        if (w.size() > n)
            w.resize(n);
        return w;
    }
    double Max()
    {
        auto longest = Longest(1);
        return longest.empty() ? 0.0 : longest.front().second;
    }
    // The longest time the UI thread kept a probe waiting after from (seconds after origin):
    // a probe posted before it and answered after it counts from there, so that a stall right
    // after an excluded span is not hidden in the probe that was already waiting.
    double LongestAfter(double from)
    {
        std::lock_guard lock(m_mutex);
        double longest = 0;
        for (const auto& [posted, wait] : m_waits)
            if (posted + wait > from)
                longest = std::max(longest, posted + wait - std::max(posted, from));
        return longest;
    }

private:
    void Record(double posted, double wait)
    {
        std::lock_guard lock(m_mutex);
        m_waits.emplace_back(posted - m_origin, wait);
    }
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    std::mutex m_mutex;
    double m_origin = 0;
    std::vector<std::pair<double, double>> m_waits;
};

}  // namespace bench
