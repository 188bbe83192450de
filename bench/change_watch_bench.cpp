// The change watch alone on a tree: the time to arm it the way the scanner does (each directory
// noted with the inode its parent's listing gave and its parent's reference, from a thread of
// its own), and the process memory it holds a directory. Given a tree it may write to (never
// the benchmark data: a copy in a temporary folder), also the time from making a directory in
// one of the root's subdirectories until it is watched, one at a time and many at once, and
// the time of one listing of the root.
//   bench_change_watch_bench <tree-root> [rounds] [--writable]
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/program_run.h"
#include "platform/change_watch.h"
#include "platform/drives.h"
#include "platform/listing.h"

namespace fs = std::filesystem;

namespace {

using bench::Median;
using bench::Now;

long RssKb() { return bench::StatusKb("VmRSS:"); }

// The scanner's order: open, note (watch first), list, then the subdirectories.
std::size_t Walk(const std::string& dir, bool note, uint64_t inode, uint64_t parent)
{
    platform::DirectoryListing listing;
    if (!listing.Open(dir))
        return 0;
    const uint64_t self = note ? platform::NoteDirectoryOpened(listing.Fd(), dir, inode, parent) : platform::kNoWatchRef;
    std::vector<std::pair<std::string, uint64_t>> subdirs;
    platform::DirEntry e;
    while (listing.Next(e))
        if ((e.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) && e.name != "." && e.name != "..")
            subdirs.emplace_back(dir + std::string(e.name) + "\\", e.inode);
    listing.Close();
    std::size_t n = 1;
    for (const auto& [s, i] : subdirs)
        n += Walk(s, note, i, self);
    return n;
}

double OnThread(bool note, std::size_t* dirs = nullptr)
{
    double took = 0;
    std::thread([&] {
        const double t0 = Now();
        const std::size_t n = Walk("C:\\", note, 0, platform::kNoWatchRef);
        took = Now() - t0;
        if (dirs)
            *dirs = n;
    }).join();
    return took;
}

bool WaitWatched(platform::ChangeHandle watch, std::size_t count, double limitSeconds)
{
    const double until = Now() + limitSeconds;
    while (watch->WatchedDirectoryCount() < count) {
        if (Now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

// What one listing of a directory costs, as the watch lists a parent to find a name.
double ListingMs(const fs::path& dir)
{
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::vector<char> buffer(64 * 1024);
    const double t0 = Now();
    while (syscall(SYS_getdents64, fd, buffer.data(), buffer.size()) > 0) {
    }
    const double took = Now() - t0;
    close(fd);
    return 1000 * took;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <tree-root> [rounds] [--writable]\n", argv[0]);
        return 2;
    }
    const fs::path root = fs::canonical(argv[1]);
    const int rounds = argc > 2 && std::isdigit(argv[2][0]) ? std::max(1, std::atoi(argv[2])) : 5;
    bool writable = false;
    for (int i = 2; i < argc; ++i)
        writable |= std::strcmp(argv[i], "--writable") == 0;
    platform::ConfigureDrivesFromList("C=" + root.string());

    std::vector<double> bare, armed;
    std::vector<long> held;
    std::size_t dirs = 0, watched = 0;
    OnThread(false, &dirs);   // caches and the allocator as they will be
    for (int r = 0; r < rounds; ++r) {
        bare.push_back(OnThread(false));
        const long before = RssKb();
        platform::ChangeHandle watch = platform::FindFirstChangeNotificationA("C:\\", true, 11);
        armed.push_back(OnThread(true));
        held.push_back(RssKb() - before);
        watched = watch->WatchedDirectoryCount();
        platform::FindCloseChangeNotification(watch);
    }
    std::sort(held.begin(), held.end());
    const double arming = Median(armed) - Median(bare);
    std::printf("%s: %zu directories, %zu watched, median of %d rounds\n", root.c_str(), dirs, watched, rounds);
    std::printf("  walk %.3f s, walk arming the watch %.3f s: arming %.3f s, %.2f us a directory\n", Median(bare),
                Median(armed), arming, dirs ? 1e6 * arming / double(dirs) : 0.0);
    std::printf("  process memory the watch holds: %+ld KB, %.1f bytes a directory\n", held[held.size() / 2],
                dirs ? 1024.0 * double(held[held.size() / 2]) / double(dirs) : 0.0);
    std::printf("  one listing of the root: %.2f ms (median of %d)\n", [&] {
        std::vector<double> v;
        for (int r = 0; r < rounds; ++r)
            v.push_back(ListingMs(root));
        return Median(v);
    }(), rounds);
    if (!writable)
        return 0;

    // Directories made inside the root's subdirectories, each found through the root's listing.
    std::vector<fs::path> leaves;
    for (const auto& e : fs::directory_iterator(root))
        if (e.is_directory() && !e.is_symlink())
            leaves.push_back(e.path());
    std::sort(leaves.begin(), leaves.end());
    if (leaves.empty())
        return 0;
    platform::ChangeHandle watch = platform::FindFirstChangeNotificationA("C:\\", true, 11);
    OnThread(true);
    std::vector<double> one;
    std::size_t count = watch->WatchedDirectoryCount();
    const std::size_t singles = std::min<std::size_t>(leaves.size(), 20);
    for (std::size_t i = 0; i < singles; ++i) {
        const fs::path made = leaves[i] / "bench-made";
        const double t0 = Now();
        fs::create_directory(made);
        if (!WaitWatched(watch, ++count, 10)) {
            std::printf("  a directory made in %s was not watched\n", made.parent_path().c_str());
            return 1;
        }
        one.push_back(Now() - t0);
    }
    // Then many at once: the root is listed once for each batch of events the worker takes.
    const std::size_t many = std::min<std::size_t>(leaves.size() - singles, 10000);
    const double t0 = Now();
    for (std::size_t i = 0; i < many; ++i)
        fs::create_directory(leaves[singles + i] / "bench-made");
    const double made = Now() - t0;
    const bool done = WaitWatched(watch, count + many, 600);
    const double manyTook = Now() - t0;
    std::printf("  a directory made in a subdirectory of the root, until watched: median %.2f ms, longest %.2f ms "
                "(%zu of them)\n",
                1000 * Median(one), 1000 * *std::max_element(one.begin(), one.end()), singles);
    std::printf("  %zu made at once (%.3f s to make): all watched after %.3f s%s\n", many, made, manyTook,
                done ? "" : " (not all: timed out)");
    // A steady trickle, one every 5 ms, each in another subdirectory: the CPU time of the
    // process beside this thread's is the watch's worker.
    const std::size_t trickle = std::min<std::size_t>(leaves.size() - singles - many, 400);
    auto cpu = [](int who) {
        rusage u {};
        getrusage(who, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    const double processBefore = cpu(RUSAGE_SELF), threadBefore = cpu(RUSAGE_THREAD), t1 = Now();
    for (std::size_t i = 0; i < trickle; ++i) {
        fs::create_directory(leaves[singles + many + i] / "bench-made");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool trickled = WaitWatched(watch, count + many + trickle, 600);
    const double trickleWall = Now() - t1;
    const double worker = (cpu(RUSAGE_SELF) - processBefore) - (cpu(RUSAGE_THREAD) - threadBefore);
    std::printf("  %zu made one every 5 ms: all watched after %.3f s%s, the watch's worker busy %.0f %% of the time\n",
                trickle, trickleWall, trickled ? "" : " (not all: timed out)", 100 * worker / trickleWall);
    platform::FindCloseChangeNotification(watch);
    for (const auto& leaf : leaves)
        fs::remove(leaf / "bench-made");
    return 0;
}
