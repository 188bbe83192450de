// Scanner benchmark: a seeded generated tree, and one directory of 100,000 subdirectories,
// scanned through CSearchThread into the real tree control, the UI event loop running
// (offscreen), against du -s -x and gdu -n -x on the same trees in the same run, rounds
// interleaved; warm, and cold (caches dropped before every run) when run as root. Medians of
// wall time, CPU time and peak memory; the default settings, and one thread (helpers 0).
//   bench_scan_bench <work-folder> [dirs] [files] [rounds]
// TARNWELL_BENCH_OURS_ONLY=1 (or =hub): only the default scan of the tree (of the hub), warm,
// for profiling;
// TARNWELL_BENCH_COLD=0: no cold rounds; TARNWELL_BENCH_HUB=0: no hub; TARNWELL_BENCH_ROOT=1:
// also the machine's root file system, warm.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/program_run.h"
#include "framework/app.h"
#include "framework/ui_thread.h"
#include "mainwnd/main_dialog.h"
#include "platform/drives.h"
#include "sizes/dir_node.h"
#include "sizes/drive_info.h"
#include "sizes/read_ahead.h"
#include "sizes/read_ahead_internal.h"
#include "sizes/search_thread.h"
#include "tests/support/scripted_seam.h"

namespace fs = std::filesystem;

namespace {

using bench::Median;
using bench::Now;
using bench::Seconds;

// ---- the generated tree ------------------------------------------------------------------

const char* const kWords[] = {"src", "lib", "data", "cache", "My Documents", "photos 2019",
                              "node_modules", "build", "tmp", "日本語", "写真", "Ünïcödé",
                              "v1.2.3", "a.b.c", "with  two blanks", "x", "README", "backup"};

std::string Name(std::mt19937_64& rng, std::size_t serial)
{
    std::uniform_int_distribution<int> pick(0, 99);
    const int kind = pick(rng);
    std::string word = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    if (kind < 3)
        word = "." + word;  // dot names
    else if (kind < 4)
        word += " \\ back";  // a backslash inside a name
    return word + "-" + std::to_string(serial);
}

// dirs includes the root itself, so 20000 means the root and 19,999 directories below it. files
// counts attempts: hard links are among them, and a file that can't be created is left out.
struct TreeSpec {
    std::size_t dirs, files;
};

// Shapes like real disks: most directories have few children, three hubs take thousands;
// files cluster in a minority of directories; a few sparse big files, hard links and links
// to "/".
void Generate(const fs::path& root, const TreeSpec& shape, uint64_t seed)
{
    // Every draw comes from this one generator in a fixed order, so the same seed and shape give
    // the same tree. One draw more or less changes everything generated after it.
    std::mt19937_64 rng(seed);
    std::vector<fs::path> dirs{root};
    fs::create_directories(root);
    std::vector<std::size_t> hubs;
    for (std::size_t i = 1; i < shape.dirs; ++i) {
        std::size_t parent;
        const int r = static_cast<int>(rng() % 100);
        // From the eleventh directory on, each has a 1 in 100 chance to name an existing directory
        // as a hub, until there are three entries. The same directory can be drawn twice.
        if (hubs.size() < 3 && i > 10 && r == 0)
            hubs.push_back(rng() % dirs.size());
        // About 12 in 100 directories go into a hub, roughly 2,400 of 20,000. The others take one
        // of the 64 newest directories as parent, which makes the tree grow deep. The min keeps
        // the unsigned subtraction from wrapping while there are fewer: with 10 directories and a
        // draw of 40 it gives 9, so the parent is index 0, the root.
        if (!hubs.empty() && r < 12)
            parent = hubs[rng() % hubs.size()];
        else
            parent = dirs.size() - 1 - std::min<std::size_t>(dirs.size() - 1, rng() % 64);
        fs::path p = dirs[parent] / Name(rng, i);
        fs::create_directory(p);
        dirs.push_back(p);
        // A walk that followed this link would leave the tree for the machine's own root.
        if (rng() % 2000 == 0)
            fs::create_directory_symlink("/", p / "link-to-root");
    }
    std::vector<fs::path> plainFiles;
    for (std::size_t i = 0; i < shape.files; ++i) {
        const double u = std::uniform_real_distribution<double>(0, 1)(rng);
        // Cubing u crowds the files into the directories made first: u below 0.5 gives an index
        // below an eighth of the count, so half of the files land in the first 2,500 of 20,000
        // directories. The root alone, index 0, gets about 3.7 in 100.
        const fs::path& dir = dirs[static_cast<std::size_t>(u * u * u * static_cast<double>(dirs.size()))];
        fs::path p = dir / (Name(rng, i) + ".dat");
        if (!plainFiles.empty() && rng() % 100 == 0) {
            std::error_code ec;
            // A failed link is passed over, for example when the file system's limit of links is
            // reached; the name is then simply absent. Links are not added to plainFiles.
            fs::create_hard_link(plainFiles[rng() % plainFiles.size()], p, ec);
            continue;
        }
        const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            continue;
        // The length is set with ftruncate and no data is written, so where the file system
        // supports holes even a 5 GB file takes hardly any disk blocks. Apparent and allocated
        // size therefore differ widely in this tree.
        uint64_t size = rng() % 20000;
        if (rng() % 10000 == 0)
            size = 5000000000ull + rng() % 1000000;  // sparse big file
        if (ftruncate(fd, static_cast<off_t>(size)) != 0)
            std::perror("ftruncate");
        close(fd);
        if (plainFiles.size() < 10000)
            plainFiles.push_back(p);
    }
}

// ---- measuring ---------------------------------------------------------------------------

struct Figures {
    // Also the answer to a request that measures nothing, which is why the defaults are zeros; a
    // peer that could not run has wall -1 from ProgramRun.
    double wall = 0, cpu = 0, peakMb = 0;
};

// The highest resident size since the last ResetPeakRss, in MB: "VmHWM:  204800 kB" gives 200. It
// is 0 when the line can't be found.
double PeakRssMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// Sets the kernel's high-water mark back to what is resident now. Without it PeakRssMb would
// report the largest scan of the process so far, not the one just measured.
void ResetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Peers run from a small process forked at the start: a child's peak memory counts what it
// inherited before its exec, so they must not be forked from this one once it is big. The
// runner also drops the caches for the cold rounds.
struct Runner {
    // request is the write end towards the runner, reply the read end of its answers; both are -1
    // until StartRunner has run.
    int request = -1, reply = -1;
};
Runner g_runner;

Figures RunNow(const std::vector<std::string>& argv)
{
    const bench::ProgramRun run = bench::RunProgram(argv);
    return {run.wall, run.cpu, run.peakMb};
}

// The kernel drops only clean pages, so the dirty ones are written out first.
void DropCachesNow()
{
    sync();
    std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

// Runner and caller work in lockstep: one line with a request, either "drop" or the arguments
// joined by \x1f, then one line with three numbers. The runner leaves its loop when the request
// pipe reaches its end, that is, when this process is gone.
void StartRunner()
{
    int toRunner[2], fromRunner[2];
    if (pipe(toRunner) != 0 || pipe(fromRunner) != 0)
        std::exit(1);
    if (fork() == 0) {
        close(toRunner[1]);
        close(fromRunner[0]);
        FILE* in = fdopen(toRunner[0], "r");
        char line[8192];
        // A request and its newline must fit in 8,191 characters, as fgets would hand over a
        // longer one in pieces.
        while (std::fgets(line, sizeof line, in)) {
            std::string request(line);
            if (!request.empty() && request.back() == '\n')
                request.pop_back();
            Figures f;
            if (request == "drop") {
                DropCachesNow();
            } else {
                // Splitting at \x1f lets arguments hold blanks without any shell quoting. For
                // "du", "-s", "-x" and a path the loop stores the first three, and the path, which
                // no separator follows, is added after it.
                std::vector<std::string> argv;
                std::size_t pos = 0;
                for (std::size_t sep; (sep = request.find('\x1f', pos)) != std::string::npos; pos = sep + 1)
                    argv.push_back(request.substr(pos, sep - pos));
                argv.push_back(request.substr(pos));
                f = RunNow(argv);
            }
            // An answer is sent after "drop" too, because Ask waits for a line each time.
            char answer[128];
            const int n = std::snprintf(answer, sizeof answer, "%f %f %f\n", f.wall, f.cpu, f.peakMb);
            if (write(fromRunner[1], answer, static_cast<std::size_t>(n)) != n)
                _exit(1);
        }
        _exit(0);
    }
    close(toRunner[0]);
    close(fromRunner[1]);
    g_runner = {toRunner[1], fromRunner[0]};
}

// Blocks until the runner has answered, so a peer has ended before the next measurement starts. If
// the reply pipe ends early, the figures not read stay 0.
Figures Ask(const std::string& request)
{
    const std::string line = request + "\n";
    if (write(g_runner.request, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        std::exit(1);
    std::string answer;
    char c;
    while (read(g_runner.reply, &c, 1) == 1 && c != '\n')
        answer.push_back(c);
    Figures f;
    std::sscanf(answer.c_str(), "%lf %lf %lf", &f.wall, &f.cpu, &f.peakMb);
    return f;
}

// A peer program, with its own CPU time and peak memory; wall < 0 if it could not run.
Figures RunPeer(const std::vector<std::string>& argv)
{
    std::string request;
    for (const std::string& a : argv)
        request += (request.empty() ? "" : "\x1f") + a;
    return Ask(request);
}

// The zeros in the answer are ignored; waiting for it ensures that the dropping is over before the
// next run begins.
void DropCaches()
{
    Ask("drop");
}

bool Installed(const char* program)
{
    std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

struct Medians {
    double wall, cpu, peakMb;
};
// Each figure gets its own median, so the three may come from different rounds. With an even count
// the upper middle value is taken: 1.0, 1.2, 1.4 and 1.6 give 1.4.
Medians MedianOf(const std::vector<Figures>& runs)
{
    std::vector<double> w, c, m;
    for (const Figures& f : runs) {
        w.push_back(f.wall);
        c.push_back(f.cpu);
        m.push_back(f.peakMb);
    }
    return {Median(w), Median(c), Median(m)};
}

// ---- the scan through the window's tree ----------------------------------------------------

class BenchDialog : public CMainDialog {
public:
    // Calls CDialog's version directly, so CMainDialog's own initialisation does not run; the
    // members set here are what this benchmark supplies in its place.
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        m_pendingImage = 17;
        for (int k = 0; k < 11; ++k)
            m_gaugeImage[k] = 6 + k;
        m_initializing = 0;
        return TRUE;
    }
};

// Covers all threads of this process, so the scanner, its helpers and the UI thread count
// together. Children are not included.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// Freeing the old memory comes before the clocks are read, so it is not charged to this scan.
// Events are processed until the scanner's slot reads zero, and the last SyncView is inside the
// timed span, so the view's work counts as well. total and items must be read before
// DeleteAllItems empties the tree.
Figures ScanOnce(BenchDialog& dlg, uint64_t& total, std::size_t& items)
{
    dlg.AddDriveItem("C");
    HTREEITEM drive = dlg.m_tree.GetRootItem();
    // Each scan as a user's first: the previous round's nodes freed and its memory given back.
    CDirNode::FreeReleased();
    malloc_trim(0);
    ResetPeakRss();
    const double cpu0 = CpuSeconds();
    const double start = Now();
    auto* scanner = new CSearchThread(&dlg, &dlg.m_scanners[2], &dlg.m_tree, "C:\\", drive);
    scanner->CreateThread();
    while (dlg.m_scanners[2].load())
        ProcessUiEvents(5);
    dlg.m_tree.SyncView();
    Figures f;
    f.wall = Now() - start;
    f.cpu = CpuSeconds() - cpu0;
    f.peakMb = PeakRssMb();
    total = reinterpret_cast<CDirNode*>(dlg.m_tree.GetItemData(drive))->GetSize().GetAllocatedBytes();
    items = dlg.m_tree.GetCount();
    dlg.m_tree.DeleteAllItems();
    return f;
}

// One directory holding n subdirectories of one small file each.
fs::path MakeHub(const fs::path& work, int n)
{
    // The ".complete" marker lies beside root, not in it, so no scan counts it. It is written
    // last: a hub whose making was interrupted lacks it and is removed and made again.
    const fs::path root = work / ("hub-" + std::to_string(n)) / "root";
    if (fs::exists(root.parent_path() / ".complete"))
        return root;
    const pid_t pid = fork();
    if (pid == 0) {
        std::error_code ec;
        fs::remove_all(root, ec);
        fs::create_directories(root);
        for (int i = 0; i < n; ++i) {
            const fs::path p = root / ("entry " + std::to_string(i));
            fs::create_directory(p);
            std::ofstream(p / "file") << "x";
        }
        // The temporary stream is closed at the end of this statement, so the marker is on file
        // before _exit, which runs no destructors.
        std::ofstream(root.parent_path() / ".complete") << "ok\n";
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return root;
}

// ours is null for the benchmark's own rows. For a peer the ratio is ours divided by the peer's,
// so 2 s against 4 s prints 0.50 x, and below 1 means the scanner was faster. A peer with no
// positive wall time gets no ratio.
void Report(const char* what, const Medians& m, const Medians* ours)
{
    std::printf("  %-24s wall %7.3f s  cpu %7.3f s  peak %7.1f MB", what, m.wall, m.cpu, m.peakMb);
    if (ours && m.wall > 0)
        std::printf("   (tarnwell/peer: wall %.2f x, cpu %.2f x)", ours->wall / m.wall,
                    m.cpu > 0 ? ours->cpu / m.cpu : 0.0);
    std::printf("\n");
}

// An unset variable counts as enabled and only "0" disables. A switch that is off by default, such
// as TARNWELL_BENCH_ROOT, therefore needs its own getenv test as well.
bool Enabled(const char* variable)
{
    const char* v = std::getenv(variable);
    return !v || std::string(v) != "0";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <work-folder> [dirs] [files] [rounds]\n", argv[0]);
        return 2;
    }
    // Line buffering even into a file or pipe, so finished results show while later rounds are
    // still running.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    StartRunner();  // while this process is small
    const fs::path work = argv[1];
    const TreeSpec shape{argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20000,
                        argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 200000};
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
    const bool oursOnly = std::getenv("TARNWELL_BENCH_OURS_ONLY") != nullptr;
    const bool cold = !oursOnly && geteuid() == 0 && Enabled("TARNWELL_BENCH_COLD");

    const fs::path tree = work / ("tree-" + std::to_string(shape.dirs) + "-" + std::to_string(shape.files));
    // The folder's name carries both counts, so each shape has its own tree, reused by later runs.
    // A change to Generate takes effect only once the old folder is gone.
    if (!fs::exists(tree / ".complete")) {
        std::error_code ec;
        fs::remove_all(tree, ec);
        std::printf("generating %zu directories, %zu files in %s ...\n", shape.dirs, shape.files,
                    tree.c_str());
        // In a child, so that this process stays small.
        const pid_t pid = fork();
        if (pid == 0) {
            Generate(tree / "root", shape, 20261218);
            std::ofstream(tree / ".complete") << "ok\n";
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    struct Shape {
        std::string what;
        fs::path root;
    };
    std::vector<Shape> shapes{{std::to_string(shape.dirs) + " directories / " + std::to_string(shape.files) +
                                   " files",
                               tree / "root"}};
    const char* only = std::getenv("TARNWELL_BENCH_OURS_ONLY");
    // For "hub" the hub is added here and the tree erased below, which leaves the hub as
    // shapes[0], the only one scanned.
    if ((!oursOnly && Enabled("TARNWELL_BENCH_HUB")) || (only && std::string(only) == "hub"))
        shapes.push_back({"one directory of 100,000 subdirectories (one file each)", MakeHub(work, 100000)});
    if (only && std::string(only) == "hub")
        shapes.erase(shapes.begin());
    // The machine's own root file system, warm only (TARNWELL_BENCH_ROOT=1).
    const bool rootShape = !oursOnly && std::getenv("TARNWELL_BENCH_ROOT") && Enabled("TARNWELL_BENCH_ROOT");
    if (rootShape)
        shapes.push_back({"the root file system", "/"});

    const bool haveGdu = !oursOnly && Installed("gdu");
    if (!oursOnly && !haveGdu)
        std::printf("gdu not installed (Debian package gdu): its columns are skipped\n");

    // Never the user's settings or drives.
    const fs::path config = work / "config";
    fs::create_directories(config);
    // The environment has to be ready before EnsureApplication, since Qt picks its platform when
    // the application is created. The runner was forked earlier, so the peers don't see these
    // values.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("TARNWELL_DRIVES", ("C=" + shapes[0].root.string()).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    framework::EnsureApplication();
    platform::ConfigureDrivesFromList("C=" + shapes[0].root.string());
    const CReadAhead::Helpers helpers = CReadAhead::DefaultHelpers('C');  // what the scans use
    std::printf("default read-ahead helpers: %d, up to %d while reads wait for the disk; "
                "median of %d rounds, peers and scans interleaved\n",
                helpers.initial, helpers.most, rounds);

    for (const Shape& sh : shapes) {
        for (bool dropped : {false, true}) {
            if (dropped && (!cold || sh.root == "/"))
                continue;
            std::vector<Figures> ours, one, du, gdu;
            uint64_t total = 0;
            std::size_t items = 0;
            // Drive C is pointed at this shape's root for each pass. Bit 2 stands for C, counting
            // from A as 0, the same index as the m_scanners slot in ScanOnce.
            platform::ConfigureDrivesFromList("C=" + sh.root.string());
            BuildDriveTable(1u << 2);
            {
                // This block ends the dialog, the application object and the seam, in that order,
                // before FreeDriveTable is called.
                ScriptedSeam seam;
                CWinApp app;   // the window's settings are the application object's
                BenchDialog dlg;
                // All rounds run inside this script, queued before DoModal, and EndDialog closes
                // the dialog after the last. The captured locals outlive the call.
                seam.dialogScripts[102].push_back([&](CDialog&) {
                    if (!dropped) {  // everything in the cache first
                        if (!oursOnly)
                            RunPeer({"du", "-s", "-x", sh.root.string()});
                        ScanOnce(dlg, total, items);
                    }
                    for (int i = 0; i < rounds; ++i) {
                        if (!oursOnly) {
                            if (dropped)
                                DropCaches();
                            du.push_back(RunPeer({"du", "-s", "-x", sh.root.string()}));
                            if (haveGdu) {
                                if (dropped)
                                    DropCaches();
                                gdu.push_back(RunPeer({"gdu", "-n", "-x", sh.root.string()}));
                            }
                        }
                        if (dropped)
                            DropCaches();
                        ours.push_back(ScanOnce(dlg, total, items));
                        if (!dropped && !oursOnly) {
                            // The setting outlasts the scan, so it is put back to -1 at once;
                            // otherwise the next round's default scan would run without helpers
                            // too.
                            SetReadAheadHelpersForTest(0);
                            one.push_back(ScanOnce(dlg, total, items));
                            SetReadAheadHelpersForTest(-1);
                        }
                    }
                    dlg.EndDialog(IDCANCEL);
                });
                dlg.DoModal();
            }
            FreeDriveTable();
            std::printf("%s, %s (%zu tree items, total %llu bytes):\n", sh.what.c_str(),
                        dropped ? "cold cache (dropped before every run)" : "warm cache", items,
                        static_cast<unsigned long long>(total));
            const Medians m = MedianOf(ours);
            Report("tarnwell, default", m, nullptr);
            // With TARNWELL_BENCH_OURS_ONLY there is a single shape and no cold pass, so nothing
            // is left to do after the first result.
            if (oursOnly)
                return 0;
            if (!one.empty())
                Report("tarnwell, one thread", MedianOf(one), nullptr);
            const Medians mdu = MedianOf(du);
            Report("du -s -x", mdu, &m);
            // one is filled in warm passes only, so cold results have neither this line nor the
            // one-thread row.
            if (!one.empty() && mdu.wall > 0)
                std::printf("  %-24s one thread / du: wall %.2f x\n", "", MedianOf(one).wall / mdu.wall);
            if (haveGdu)
                Report("gdu -n -x", MedianOf(gdu), &m);
        }
    }
    return 0;
}
