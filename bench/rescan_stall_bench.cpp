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

#include "bench/window_bench_support.h"
#include "framework/ui_thread.h"
#include "mainwnd/main_dialog.h"
#include "sizes/dir_node.h"

namespace fs = std::filesystem;

namespace {

using bench::DriveItem;
using bench::Now;
using bench::StallProbe;
using bench::WaitIdle;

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

    // The sandbox folder returned here is kept until the end, where it is removed with all its
    // contents.
    const fs::path sandbox = bench::EnterWindowSandbox("rescan-bench", root);
    framework::EnsureApplication();

    std::vector<double> stalls, walls;
    StallProbe probe;
    bench::RunInMainWindow([&](CMainDialog& w) {
        HTREEITEM drive = DriveItem(w);
        // This first scan is not measured: it fills the drive item, so that each timed rescan has
        // an old subtree to get rid of.
        w.m_tree.SimulateClick(drive);
        w.m_tree.SimulateDoubleClick(drive);
        WaitIdle(w);
        ProcessUiEvents(50);

        probe.Start();
        for (int r = 0; r < rescans; ++r) {
            // Looked up again each round, since a rescan replaces the drive item and the old
            // handle goes with it.
            drive = DriveItem(w);
            w.m_tree.SimulateClick(drive);
            ProcessUiEvents(20);
            double start = Now();
            // The probe and the wall time share one starting point, so the printed offsets can be
            // set against the rescan's duration.
            probe.Reset(start);
            w.m_tree.SimulateRightClick(drive);
            WaitIdle(w);
            // Events that arrive after the scan has gone idle still count, both in the wall time
            // and in the probe's waits.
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
    });
    std::sort(stalls.begin(), stalls.end());
    // Index size / 2 is the middle of an odd count: 12, 20 and 31 ms give a median of 20 and a
    // worst of 31.
    std::printf("tree %s: longest UI stall at a rescan, median of %d: %.1f ms (worst %.1f ms)\n",
                root.c_str(), rescans, 1000 * stalls[stalls.size() / 2], 1000 * stalls.back());
    std::error_code ec;
    fs::remove_all(sandbox, ec);
    return 0;
}
