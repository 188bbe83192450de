// How long the UI event loop stalls while the main window rescans a drive by right-click: the
// old drive item goes with its whole subtree while the new scan fills the first levels.
//   bench_rescan_stall_bench <tree-root> [rescans]
// <tree-root> is an existing tree, e.g. the scanner benchmark's .../tree-100000-1000000/root.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/seam.h"
#include "framework/ui_thread.h"
#include "mainwnd/main_dialog.h"
#include "sizes/dir_node.h"

namespace fs = std::filesystem;

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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
    void Reset(double origin)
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

HTREEITEM DriveItem(CMainDialog& w)
{
    for (HTREEITEM i = w.m_tree.GetRootItem(); i; i = w.m_tree.GetNextSiblingItem(i))
        if (auto* n = reinterpret_cast<CDirNode*>(w.m_tree.GetItemData(i)); n && n->GetPath() == "C:\\")
            return i;
    return nullptr;
}

void WaitIdle(CMainDialog& w)
{
    while (w.m_scanners[2].load())
        ProcessUiEvents(2);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <tree-root> [rescans]\n", argv[0]);
        return 2;
    }
    const fs::path root = fs::absolute(argv[1]);
    const int rescans = argc > 2 ? std::atoi(argv[2]) : 3;
    if (!fs::is_directory(root)) {
        std::fprintf(stderr, "no tree at %s (run bench/scan_bench.sh first)\n", root.c_str());
        return 2;
    }

    // Never the user's settings, runtime folder or drives.
    const fs::path sandbox = fs::temp_directory_path() / ("tarnwell-rescan-bench-" + std::to_string(getpid()));
    fs::create_directories(sandbox / "config");
    fs::create_directories(sandbox / "run");
    fs::permissions(sandbox / "run", fs::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (sandbox / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (sandbox / "run").c_str(), 1);
    setenv("TARNWELL_DRIVES", ("C=" + root.string()).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    framework::EnsureApplication();

    std::vector<double> stalls, walls;
    StallProbe probe;
    {
        ScriptedSeam seam;
        CMainDialog w;
        seam.dialogScripts[102].push_back([&](CDialog&) {
            while (!w.IsInitialized())
                ProcessUiEvents(5);
            HTREEITEM drive = DriveItem(w);
            w.m_tree.SimulateClick(drive);
            w.m_tree.SimulateDoubleClick(drive);
            WaitIdle(w);
            ProcessUiEvents(50);

            probe.Start();
            for (int r = 0; r < rescans; ++r) {
                drive = DriveItem(w);
                w.m_tree.SimulateClick(drive);
                ProcessUiEvents(20);
                double start = Now();
                probe.Reset(start);
                w.m_tree.SimulateRightClick(drive);
                WaitIdle(w);
                ProcessUiEvents(100);
                walls.push_back(Now() - start);
                auto longest = probe.Longest(3);
                stalls.push_back(longest.empty() ? 0 : longest[0].second);
                std::printf("rescan %d: %.3f s, longest UI waits:", r + 1, walls.back());
                for (auto& [at, wait] : longest)
                    std::printf("  %.1f ms at +%.3f s", 1000 * wait, at);
                std::printf("\n");
            }
            probe.Stop();
            w.EndDialog(IDCANCEL);
        });
        w.DoModal();
    }
    std::sort(stalls.begin(), stalls.end());
    std::printf("tree %s: longest UI stall at a rescan, median of %d: %.1f ms (worst %.1f ms)\n",
                root.c_str(), rescans, 1000 * stalls[stalls.size() / 2], 1000 * stalls.back());
    std::error_code ec;
    fs::remove_all(sandbox, ec);
    return 0;
}
