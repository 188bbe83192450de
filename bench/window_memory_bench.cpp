// What a directory costs in memory, through the real main window (on the X server named by
// DISPLAY, offscreen without one) with default settings: the peak of a fresh window whose
// drive is double-clicked and scanned to the end, less the peak of a fresh window left idle,
// divided by the directories; gdu -n -x and ncdu (under script, which gives it a terminal)
// on the same tree in the same rounds. Then one window rescans the drive by right-click and
// shows its resident memory after the first scan and after each rescan.
//   bench_window_memory_bench <tree-root> [rounds] [rescans]
// bench/window_bench.sh runs it on the generated tree and on the hub.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/program_run.h"
#include "bench/window_bench_support.h"
#include "framework/ui_thread.h"
#include "mainwnd/main_dialog.h"
#include "sizes/dir_node.h"

namespace fs = std::filesystem;

namespace {

using bench::DriveItem;
using bench::Median;
using bench::ProgramRun;
using bench::StatusKb;
using bench::ViewCaughtUp;
using bench::WaitIdle;

double Mb(long kb) { return static_cast<double>(kb) / 1024.0; }

// Lets the view take the last changes and the freed nodes go, as a moment of waiting would.
void Settle(CMainDialog& w)
{
    WaitIdle(w);
    while (!ViewCaughtUp(w))
        ProcessUiEvents(2);
    ProcessUiEvents(100);
    CDirNode::FreeReleased();
    ProcessUiEvents(0);
}

// ---- the rounds, each in a process of its own -----------------------------------------------

// A window mapped and painted, nothing scanned.
int IdleRound(const fs::path& root)
{
    const fs::path sandbox = bench::EnterWindowSandbox("memory-idle", root);
    framework::EnsureApplication();
    bench::RunInMainWindow([&](CMainDialog&) { ProcessUiEvents(300); });
    std::error_code ec;
    fs::remove_all(sandbox, ec);
    return 0;
}

// A double-click on the drive, the scan to its end; prints the tree's items.
int ScanRound(const fs::path& root)
{
    const fs::path sandbox = bench::EnterWindowSandbox("memory-scan", root);
    framework::EnsureApplication();
    std::size_t items = 0;
    bench::RunInMainWindow([&](CMainDialog& w) {
        ProcessUiEvents(300);
        QPoint at;
        if (QWidget* viewport = bench::DriveItemAt(w, at)) {
            bench::DoubleClick(viewport, at);
            Settle(w);
            items = w.m_tree.GetCount();
        }
    });
    std::printf("%zu\n", items);
    std::error_code ec;
    fs::remove_all(sandbox, ec);
    return items > 0 ? 0 : 1;
}

// The first scan and rescans by right-click; prints the resident memory after each, in KB.
int RescanRound(const fs::path& root, int rescans)
{
    const fs::path sandbox = bench::EnterWindowSandbox("memory-rescan", root);
    framework::EnsureApplication();
    bool scanned = false;
    bench::RunInMainWindow([&](CMainDialog& w) {
        ProcessUiEvents(300);
        QPoint at;
        QWidget* viewport = bench::DriveItemAt(w, at);
        if (!viewport)
            return;
        bench::DoubleClick(viewport, at);
        Settle(w);
        std::printf("%ld", StatusKb("VmRSS:"));
        for (int r = 0; r < rescans; ++r) {
            HTREEITEM drive = DriveItem(w);
            w.m_tree.SimulateClick(drive);
            ProcessUiEvents(20);
            w.m_tree.SimulateRightClick(drive);
            Settle(w);
            std::printf(" %ld", StatusKb("VmRSS:"));
        }
        std::printf("\n");
        scanned = true;
    });
    std::error_code ec;
    fs::remove_all(sandbox, ec);
    return scanned ? 0 : 1;
}

// ---- ncdu, which browses its tree in a terminal ----------------------------------------------

// ncdu scans root inside script's terminal; once its browser shows the totals, it is asked to
// quit. Its peak is script's run's (wait4 counts the children waited for).
ProgramRun RunNcdu(const fs::path& root)
{
    const fs::path screen = fs::temp_directory_path() / ("tarnwell-ncdu-" + std::to_string(getpid()));
    int keys[2];
    if (pipe(keys) != 0)
        return {};
    const double start = bench::Now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(keys[0], 0);
        close(keys[0]);
        close(keys[1]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        setenv("TARNWELL_NCDU_ROOT", root.c_str(), 1);
        setenv("TERM", "xterm", 1);
        execlp("script", "script", "-qfec", "stty rows 50 cols 160; exec ncdu -x \"$TARNWELL_NCDU_ROOT\"",
               screen.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(keys[0]);
    // The browser's status line: "Total disk usage: ...".
    bool browsing = false;
    for (int i = 0; i < 60000 && !browsing; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(screen);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        browsing = text.find("usage:") != std::string::npos;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            close(keys[1]);
            std::error_code ec;
            fs::remove(screen, ec);
            return {};
        }
    }
    const double wall = bench::Now() - start;
    if (!browsing)
        kill(pid, SIGTERM);
    [[maybe_unused]] ssize_t written = write(keys[1], "q", 1);
    close(keys[1]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    std::error_code ec;
    fs::remove(screen, ec);
    ProgramRun run;
    if (!browsing)
        return run;
    run.wall = wall;
    run.cpu = bench::Seconds(usage.ru_utime) + bench::Seconds(usage.ru_stime);
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

// ---- the comparison ------------------------------------------------------------------------

int Compare(const char* self, const fs::path& root, int rounds, int rescans)
{
    const bool haveGdu = bench::Installed("gdu"), haveNcdu = bench::Installed("ncdu") && bench::Installed("script");
    std::vector<double> idle, scan, gdu, ncdu;
    std::size_t items = 0;
    bench::RunProgram({"du", "-s", "-x", root.string()});   // the cache warmed once
    for (int r = 0; r < rounds; ++r) {
        if (ProgramRun run = bench::RunProgram({self, "--idle", root.string()}, nullptr, false); run.wall > 0)
            idle.push_back(run.peakMb);
        std::string line;
        if (ProgramRun run = bench::RunProgram({self, "--scan", root.string()}, &line, false); run.wall > 0) {
            scan.push_back(run.peakMb);
            items = std::strtoul(line.c_str(), nullptr, 10);
        }
        if (haveGdu)
            if (ProgramRun run = bench::RunProgram({"gdu", "-n", "-x", root.string()}); run.wall > 0)
                gdu.push_back(run.peakMb);
        if (haveNcdu)
            if (ProgramRun run = RunNcdu(root); run.wall > 0)
                ncdu.push_back(run.peakMb);
    }
    if (idle.empty() || scan.empty() || items == 0) {
        std::fprintf(stderr, "the window's rounds failed\n");
        return 1;
    }
    // Every item but a drive's is a directory below it; the drive's is its root.
    const double directories = static_cast<double>(items);
    const char* display = std::getenv("DISPLAY");
    std::printf("%s, %zu directories, warm cache, median of %d rounds, through the window on %s, "
                "default settings:\n",
                root.c_str(), items, rounds,
                display ? (std::string("X server ") + display).c_str() : "the offscreen platform");
    const double idlePeak = Median(idle), scanPeak = Median(scan);
    std::printf("  %-26s peak %7.1f MB\n", "tarnwell, idle window", idlePeak);
    std::printf("  %-26s peak %7.1f MB   %6.0f bytes a directory above the idle window\n",
                "tarnwell, scanned", scanPeak, (scanPeak - idlePeak) * 1048576.0 / directories);
    auto peer = [&](const char* name, bool installed, const std::vector<double>& peaks) {
        if (!installed) {
            std::printf("  %-26s not installed: skipped\n", name);
        } else if (peaks.empty()) {
            std::printf("  %-26s failed\n", name);
        } else {
            const double p = Median(peaks);
            std::printf("  %-26s peak %7.1f MB   %6.0f bytes a directory   tarnwell/peer: %.2f x\n", name, p,
                        p * 1048576.0 / directories, scanPeak / p);
        }
    };
    peer("gdu -n -x", haveGdu, gdu);
    peer("ncdu -x (under script)", haveNcdu, ncdu);

    if (rescans > 0) {
        std::string line;
        const ProgramRun run =
            bench::RunProgram({self, "--rescans", root.string(), std::to_string(rescans)}, &line, false);
        std::vector<long> rss;
        for (const char* p = line.c_str(); *p;) {
            char* end = nullptr;
            const long kb = std::strtol(p, &end, 10);
            if (end == p)
                break;
            rss.push_back(kb);
            p = end;
        }
        if (run.wall < 0 || rss.empty()) {
            std::printf("  rescans failed\n");
            return 1;
        }
        std::printf("  resident after the first scan and each of %d rescans (MB):", rescans);
        for (long kb : rss)
            std::printf(" %.0f", Mb(kb));
        std::printf("\n  after the last rescan %.2f x after the first scan; peak %.1f MB\n",
                    static_cast<double>(rss.back()) / static_cast<double>(rss.front()), run.peakMb);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string mode;
    if (!args.empty() && args[0].rfind("--", 0) == 0) {
        mode = args[0];
        args.erase(args.begin());
    }
    if (args.empty()) {
        std::fprintf(stderr, "usage: %s <tree-root> [rounds] [rescans]\n", argv[0]);
        return 2;
    }
    const fs::path root = fs::absolute(args[0]);
    if (!fs::is_directory(root)) {
        std::fprintf(stderr, "no tree at %s (bench/window_bench.sh makes them)\n", root.c_str());
        return 2;
    }
    const int rounds = args.size() > 1 ? std::atoi(args[1].c_str()) : 3;
    const int rescans = args.size() > 2 ? std::atoi(args[2].c_str()) : 10;
    if (mode == "--idle")
        return IdleRound(root);
    if (mode == "--scan")
        return ScanRound(root);
    if (mode == "--rescans")
        return RescanRound(root, std::atoi(args.size() > 1 ? args[1].c_str() : "10"));
    return Compare(fs::canonical("/proc/self/exe").c_str(), root, rounds, rescans);
}
