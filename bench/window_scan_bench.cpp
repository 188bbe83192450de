// The first look at a drive through the real main window (offscreen): from the double-click
// to the empty scanner slot, against the bare scanner on the same tree in the same run, and
// gdu -n -x. Also the cost of the change watch (arming time, kernel and process memory) and
// the longest stall of the UI event loop during the scan.
//   bench_window_scan_bench <tree-root> [rounds]
// <tree-root> is an existing tree, e.g. the scanner benchmark's .../tree-100000-1000000/root.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/window_bench_support.h"
#include "framework/seam.h"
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

using bench::Now;
using bench::StallProbe;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

long MeminfoKb(const char* key)
{
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

long RssKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

double PeerWall(const std::vector<std::string>& argv)
{
    double start = Now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127)
        return -1;
    return Now() - start;
}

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <tree-root> [rounds]\n", argv[0]);
        return 2;
    }
    const fs::path root = fs::absolute(argv[1]);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (!fs::is_directory(root)) {
        std::fprintf(stderr, "no tree at %s (run bench/scan_bench.sh first)\n", root.c_str());
        return 2;
    }

    const fs::path sandbox = bench::EnterWindowSandbox("window-bench", root);
    framework::EnsureApplication();

    std::vector<double> bare, bareWatched, window, stalls, stallsAfterWait, walkBare, walkArmed;
    std::size_t watched = 0;
    long slabBefore = 0, slabArmed = 0, rssBefore = 0, rssArmed = 0;
    StallProbe probe;
    {
        ScriptedSeam seam;
        CMainDialog w;
        seam.dialogScripts[102].push_back([&](CDialog&) {
            while (!w.IsInitialized())
                ProcessUiEvents(5);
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
                rssBefore = RssKb();
                platform::ChangeHandle held = platform::FindFirstChangeNotificationA("C:\\", true, 11);
                t0 = Now();
                Walk("C:\\", true);
                walkArmed.push_back(Now() - t0);
                slabArmed = MeminfoKb("Slab:");
                rssArmed = RssKb();
                watched = held->WatchedDirectoryCount();
                platform::FindCloseChangeNotification(held);
            }

            // The last round through the window itself: its double-click arms the watch, so
            // it runs once per window; later rounds are rescans by right-click.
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
            w.EndDialog(IDCANCEL);
        });
        w.DoModal();
    }

    double gdu = -1, du = -1;
    {
        std::vector<double> g, d;
        for (int r = 0; r < rounds; ++r) {
            d.push_back(PeerWall({"du", "-s", "-x", root.string()}));
            g.push_back(PeerWall({"gdu", "-n", "-x", root.string()}));
        }
        du = Median(d);
        gdu = Median(g);
    }

    const double mBare = Median(bare), mBareWatched = Median(bareWatched), mWindow = Median(window);
    std::printf("tree %s, %zu directories watched, median of %d rounds, warm cache\n", root.c_str(),
                watched, rounds);
    std::printf("  bare scanner                     %7.3f s\n", mBare);
    std::printf("  bare scanner + change watch      %7.3f s   arming cost %+.3f s (%.1f %% of the scan)\n",
                mBareWatched, mBareWatched - mBare, 100.0 * (mBareWatched - mBare) / mBare);
    std::printf("  through the window (click->idle) %7.3f s   %.2f x the bare scanner, %.2f x with watch\n",
                mWindow, mWindow / mBare, mWindow / mBareWatched);
    if (du > 0)
        std::printf("  du -s -x                         %7.3f s   window/du %.2f x\n", du, mWindow / du);
    if (gdu > 0)
        std::printf("  gdu -n -x                        %7.3f s   window/gdu %.2f x\n", gdu, mWindow / gdu);
    else
        std::printf("  gdu not installed: skipped\n");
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
