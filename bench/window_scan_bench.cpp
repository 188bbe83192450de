// The first look at a drive as a user takes it: the real main window (on the X server named by
// DISPLAY, offscreen without one), default settings, a double-click on the drive item, until
// the scan has ended and the view shows its last change. Each round is a fresh process, so
// that its CPU time and peak memory are the scan's own; du -s -x and gdu -n -x run on the
// same tree in the same rounds, interleaved with ours. Medians.
//   bench_window_scan_bench <tree-root> [rounds] [--cold]
//       --cold: caches dropped before every run of every program (needs root)
//   bench_window_scan_bench --details <tree-root> [rounds]
//       the bare scanner against the window, and the cost of the change watch
// bench/window_bench.sh runs the usual set under Xvfb.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/program_run.h"
#include "bench/window_bench_support.h"
#include "framework/ui_thread.h"
#include "mainwnd/main_dialog.h"
#include "platform/change_watch.h"
#include "platform/drives.h"
#include "platform/listing.h"
#include "sizes/dir_node.h"
#include "sizes/drive_info.h"
#include "sizes/search_thread.h"

namespace fs = std::filesystem;

namespace {

using bench::DriveItem;
using bench::Installed;
using bench::Median;
using bench::MeminfoKb;
using bench::Now;
using bench::Seconds;
using bench::StatusKb;
using bench::ViewCaughtUp;
using bench::StallProbe;
using bench::WaitIdle;

double UiThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// One run of a program: wall and CPU time, peak memory; wall < 0 when it could not run.
struct Figures {
    double wall = -1, cpu = 0, peakMb = 0, stallMs = 0, uiCpu = 0, handlerMs = 0;
};

// A run of a program as our figures.
Figures RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr, bool peer = true)
{
    const bench::ProgramRun run = bench::RunProgram(argv, output, peer);
    Figures f;
    f.wall = run.wall;
    f.cpu = run.cpu;
    f.peakMb = run.peakMb;
    return f;
}

bool DropCaches()
{
    sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    drop.flush();
    return static_cast<bool>(drop);
}

// ---- one round: a fresh window, a double-click on the drive --------------------------------

int OneRound(const fs::path& root)
{
    const fs::path sandbox = bench::EnterWindowSandbox("window-round", root);
    framework::EnsureApplication();
    Figures f;
    std::size_t items = 0;
    StallProbe probe;
    bench::RunInMainWindow([&](CMainDialog& w) {
        ProcessUiEvents(200);   // mapped and painted
        QPoint at;
        QWidget* viewport = bench::DriveItemAt(w, at);
        if (!viewport)
            return;
        probe.Start();
        const double cpu0 = CpuSeconds(), uiCpu0 = UiThreadCpuSeconds();
        const double start = Now();
        probe.Reset(start);
        bench::DoubleClick(viewport, at);
        // The handler holds the UI thread for the drive's prescribed first wait; the
        // stalls that count come after it.
        const double handled = Now() - start;
        WaitIdle(w);
        while (!ViewCaughtUp(w))
            ProcessUiEvents(2);
        ProcessUiEvents(0);
        f.wall = Now() - start;
        f.cpu = CpuSeconds() - cpu0;
        f.uiCpu = UiThreadCpuSeconds() - uiCpu0;
        probe.Stop();
        f.stallMs = 1000 * probe.LongestAfter(handled);
        f.handlerMs = 1000 * handled;
        items = w.m_tree.GetCount();
    });
    f.peakMb = static_cast<double>(StatusKb("VmHWM:")) / 1024.0;
    std::printf("%.6f %.6f %.3f %.3f %zu %.6f %.3f\n", f.wall, f.cpu, f.peakMb, f.stallMs, items, f.uiCpu,
                f.handlerMs);
    std::error_code ec;
    fs::remove_all(sandbox, ec);
    return f.wall > 0 ? 0 : 1;
}

struct Medians {
    double wall, cpu, peakMb, stallMs, worstStallMs, uiCpu, handlerMs;
};

Medians MedianOf(const std::vector<Figures>& runs)
{
    std::vector<double> w, c, m, s, u, h;
    for (const Figures& f : runs) {
        w.push_back(f.wall);
        c.push_back(f.cpu);
        m.push_back(f.peakMb);
        s.push_back(f.stallMs);
        u.push_back(f.uiCpu);
        h.push_back(f.handlerMs);
    }
    return {Median(w), Median(c), Median(m), Median(s), s.empty() ? 0 : *std::max_element(s.begin(), s.end()),
            Median(u), Median(h)};
}

int Compare(const char* self, const fs::path& root, int rounds, bool cold)
{
    if (cold && geteuid() != 0) {
        std::fprintf(stderr, "--cold drops the caches and needs root\n");
        return 2;
    }
    const bool haveGdu = Installed("gdu");
    std::vector<Figures> ours, du, gdu;
    std::size_t items = 0;
    auto prepare = [&] {
        if (cold)
            DropCaches();
    };
    // One warm-up of the cache for warm runs; cold runs start from the disk anyway.
    if (!cold)
        RunProgram({"du", "-s", "-x", root.string()});
    for (int r = 0; r < rounds; ++r) {
        prepare();
        du.push_back(RunProgram({"du", "-s", "-x", root.string()}));
        if (haveGdu) {
            prepare();
            gdu.push_back(RunProgram({"gdu", "-n", "-x", root.string()}));
        }
        prepare();
        std::string line;
        Figures run = RunProgram({self, "--one", root.string()}, &line, false);
        if (run.wall > 0) {
            Figures inside;
            std::sscanf(line.c_str(), "%lf %lf %lf %lf %zu %lf %lf", &inside.wall, &inside.cpu, &inside.peakMb,
                        &inside.stallMs, &items, &inside.uiCpu, &inside.handlerMs);
            inside.peakMb = run.peakMb;   // the whole process, window included
            ours.push_back(inside);
        } else {
            std::fprintf(stderr, "round %d of the window failed\n", r + 1);
        }
    }
    if (ours.empty())
        return 1;
    const char* display = std::getenv("DISPLAY");
    std::printf("%s, %zu tree items, %s cache, median of %d rounds, through the window on %s, "
                "default settings:\n",
                root.c_str(), items, cold ? "cold" : "warm", rounds,
                display ? (std::string("X server ") + display).c_str() : "the offscreen platform");
    const Medians m = MedianOf(ours);
    std::printf("  %-28s wall %7.3f s  cpu %7.3f s  peak %7.1f MB  longest UI stall %.1f ms (worst %.1f ms)\n",
                "tarnwell, double-click->end", m.wall, m.cpu, m.peakMb, m.stallMs, m.worstStallMs);
    std::printf("  %-28s cpu %7.3f s (%.0f %% of the wall time)\n", "  of it the UI thread", m.uiCpu,
                100 * m.uiCpu / m.wall);
    std::printf("  %-28s %.1f ms, of it the prescribed 100 ms wait (not counted as a stall)\n",
                "  the double-click handler", m.handlerMs);
    auto peer = [&](const char* name, const std::vector<Figures>& runs) {
        const Medians p = MedianOf(runs);
        std::printf("  %-28s wall %7.3f s  cpu %7.3f s  peak %7.1f MB   tarnwell/peer: wall %.2f x, cpu %.2f x\n",
                    name, p.wall, p.cpu, p.peakMb, p.wall > 0 ? m.wall / p.wall : 0.0,
                    p.cpu > 0 ? m.cpu / p.cpu : 0.0);
    };
    peer("du -s -x", du);
    if (haveGdu)
        peer("gdu -n -x", gdu);
    else
        std::printf("  gdu not installed: skipped\n");
    return 0;
}

// ---- details: the bare scanner and the change watch ------------------------------------------

// The bare scanner into the window's tree, optionally with a watch armed as the window does.
double BareScan(CMainDialog& w, bool withWatch, std::size_t* watched)
{
    HTREEITEM drive = DriveItem(w);
    double start = Now();
    platform::ChangeHandle watch = nullptr;
    if (withWatch)
        watch = platform::FindFirstChangeNotificationA("C:\\", true, 11);
    auto* scanner = new CSearchThread(&w, &w.m_scanners[2], &w.m_tree, "C:\\", drive);
    scanner->CreateThread();
    WaitIdle(w);
    double wall = Now() - start;
    if (watch) {
        if (watched)
            *watched = watch->WatchedDirectoryCount();
        platform::FindCloseChangeNotification(watch);
    }
    // Back to a bare drive item for the next round.
    while (HTREEITEM child = w.m_tree.GetChildItem(drive))
        w.m_tree.DeleteItem(child);
    return wall;
}

// A walk of the whole tree the way the scanner opens directories, with or without telling a
// watch about each one: the difference is the pure cost of arming.
std::size_t Walk(const std::string& dir, bool note)
{
    platform::DirectoryListing listing;
    if (!listing.Open(dir))
        return 0;
    if (note)
        platform::NoteDirectoryOpened(listing.Fd(), dir);
    std::vector<std::string> subdirs;
    platform::DirEntry e;
    while (listing.Next(e))
        if ((e.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) && e.name != "." && e.name != "..")
            subdirs.push_back(dir + std::string(e.name) + "\\");
    listing.Close();
    std::size_t n = 1;
    for (const auto& s : subdirs)
        n += Walk(s, note);
    return n;
}

int Details(const fs::path& root, int rounds)
{
    const fs::path sandbox = bench::EnterWindowSandbox("window-bench", root);
    framework::EnsureApplication();

    std::vector<double> bare, bareWatched, window, stalls, stallsAfterWait, walkBare, walkArmed;
    std::size_t watched = 0;
    long slabBefore = 0, slabArmed = 0, rssBefore = 0, rssArmed = 0;
    StallProbe probe;
    bench::RunInMainWindow([&](CMainDialog& w) {
        for (int r = 0; r < rounds; ++r) {
            bare.push_back(BareScan(w, false, nullptr));
            bareWatched.push_back(BareScan(w, true, &watched));
        }
        // The watch alone: a walk with and without arming, its kernel slab and process memory.
        for (int r = 0; r < rounds; ++r) {
            double t0 = Now();
            Walk("C:\\", false);
            walkBare.push_back(Now() - t0);
            slabBefore = MeminfoKb("Slab:");
            rssBefore = StatusKb("VmRSS:");
            platform::ChangeHandle held = platform::FindFirstChangeNotificationA("C:\\", true, 11);
            t0 = Now();
            Walk("C:\\", true);
            walkArmed.push_back(Now() - t0);
            slabArmed = MeminfoKb("Slab:");
            rssArmed = StatusKb("VmRSS:");
            watched = held->WatchedDirectoryCount();
            platform::FindCloseChangeNotification(held);
        }

        // Through the window itself: its double-click arms the watch, so it runs once per
        // window; later rounds are rescans by right-click.
        probe.Start();
        for (int r = 0; r < rounds; ++r) {
            HTREEITEM drive = DriveItem(w);
            w.m_tree.SimulateClick(drive);
            ProcessUiEvents(20);
            probe.Reset();
            double start = Now();
            if (r == 0)
                w.m_tree.SimulateDoubleClick(drive);
            else
                w.m_tree.SimulateRightClick(drive);
            WaitIdle(w);
            window.push_back(Now() - start);
            (r == 0 ? stalls : stallsAfterWait).push_back(probe.Max());
            ProcessUiEvents(50);
        }
        probe.Stop();
    });

    const double mBare = Median(bare), mBareWatched = Median(bareWatched), mWindow = Median(window);
    std::printf("tree %s, %zu directories watched, median of %d rounds, warm cache\n", root.c_str(),
                watched, rounds);
    std::printf("  bare scanner                     %7.3f s\n", mBare);
    std::printf("  bare scanner + change watch      %7.3f s   arming cost %+.3f s (%.1f %% of the scan)\n",
                mBareWatched, mBareWatched - mBare, 100.0 * (mBareWatched - mBare) / mBare);
    std::printf("  through the window (click->idle) %7.3f s   %.2f x the bare scanner, %.2f x with watch\n",
                mWindow, mWindow / mBare, mWindow / mBareWatched);
    const double arming = Median(walkArmed) - Median(walkBare);
    std::printf("  walk %.3f s, walk arming the watch %.3f s: arming cost %.3f s = %.1f %% of the bare scan\n",
                Median(walkBare), Median(walkArmed), arming, 100.0 * arming / mBare);
    std::printf("  watch memory: kernel slab %+ld KB (%.0f B per directory), process %+ld KB\n",
                slabArmed - slabBefore,
                watched ? 1024.0 * double(slabArmed - slabBefore) / double(watched) : 0.0,
                rssArmed - rssBefore);
    std::printf("  longest UI stall: first scan %.1f ms (holds the prescribed 100 ms wait), "
                "rescans %.1f ms (10 ms wait)\n",
                1000 * Median(stalls), 1000 * Median(stallsAfterWait));
    std::error_code ec;
    fs::remove_all(sandbox, ec);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool cold = std::erase(args, "--cold") > 0;
    auto usage = [&] {
        std::fprintf(stderr,
                     "usage: %s <tree-root> [rounds] [--cold]\n"
                     "       %s --details <tree-root> [rounds]\n",
                     argv[0], argv[0]);
        return 2;
    };
    if (args.empty())
        return usage();
    const bool one = args[0] == "--one", details = args[0] == "--details";
    if (one || details)
        args.erase(args.begin());
    if (args.empty())
        return usage();
    const fs::path root = fs::absolute(args[0]);
    const int rounds = args.size() > 1 ? std::atoi(args[1].c_str()) : 5;
    if (!fs::is_directory(root)) {
        std::fprintf(stderr, "no tree at %s (bench/window_bench.sh makes them)\n", root.c_str());
        return 2;
    }
    if (one)
        return OneRound(root);
    if (details)
        return Details(root, rounds);
    return Compare(fs::canonical("/proc/self/exe").c_str(), root, rounds, cold);
}
