// Scanner benchmark: a seeded generated tree scanned through CSearchThread into the real tree
// control, the UI event loop running (offscreen), against du -s -x and gdu -n -x on the same
// tree in the same run. Medians of several rounds.
//   bench_scan_bench <work-folder> [dirs] [files] [rounds]
#include <fcntl.h>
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

#include "framework/seam.h"
#include "framework/ui_thread.h"
#include "mainwnd/main_dialog.h"
#include "platform/drives.h"
#include "sizes/dir_node.h"
#include "sizes/drive_info.h"
#include "sizes/read_ahead.h"
#include "sizes/search_thread.h"

namespace fs = std::filesystem;

namespace {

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

struct TreeSpec {
    std::size_t dirs, files;
};

// Shapes like real disks: most directories have few children, three hubs take thousands;
// files cluster in a minority of directories; a few sparse big files, hard links and links
// to "/".
void Generate(const fs::path& root, const TreeSpec& shape, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::vector<fs::path> dirs{root};
    fs::create_directories(root);
    std::vector<std::size_t> hubs;
    for (std::size_t i = 1; i < shape.dirs; ++i) {
        std::size_t parent;
        const int r = static_cast<int>(rng() % 100);
        if (hubs.size() < 3 && i > 10 && r == 0)
            hubs.push_back(rng() % dirs.size());
        if (!hubs.empty() && r < 12)
            parent = hubs[rng() % hubs.size()];
        else
            parent = dirs.size() - 1 - std::min<std::size_t>(dirs.size() - 1, rng() % 64);
        fs::path p = dirs[parent] / Name(rng, i);
        fs::create_directory(p);
        dirs.push_back(p);
        if (rng() % 2000 == 0)
            fs::create_directory_symlink("/", p / "link-to-root");
    }
    std::vector<fs::path> plainFiles;
    for (std::size_t i = 0; i < shape.files; ++i) {
        const double u = std::uniform_real_distribution<double>(0, 1)(rng);
        const fs::path& dir = dirs[static_cast<std::size_t>(u * u * u * static_cast<double>(dirs.size()))];
        fs::path p = dir / (Name(rng, i) + ".dat");
        if (!plainFiles.empty() && rng() % 100 == 0) {
            std::error_code ec;
            fs::create_hard_link(plainFiles[rng() % plainFiles.size()], p, ec);
            continue;
        }
        const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            continue;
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
    double wall = 0, cpu = 0, peakMb = 0;
};

double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double PeakRssMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

void ResetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A peer program, with its own CPU time and peak memory; wall < 0 if it could not run.
Figures RunPeer(const std::vector<std::string>& argv)
{
    const double start = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Figures f;
    f.wall = Now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127)
        f.wall = -1;
    f.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    f.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return f;
}

bool Installed(const char* program)
{
    std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Medians {
    double wall, cpu, peakMb;
};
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

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

Figures ScanOnce(BenchDialog& dlg, uint64_t& total, std::size_t& items)
{
    dlg.AddDriveItem("C");
    HTREEITEM drive = dlg.m_tree.GetRootItem();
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

// One directory holding n subdirectories (hub) or n files (flat).
fs::path MakeShape(const fs::path& work, bool hub, int n)
{
    const fs::path root = work / (hub ? "shape-hub" : "shape-flat") / "root";
    if (fs::exists(root.parent_path() / ".complete"))
        return root;
    fs::create_directories(root);
    for (int i = 0; i < n; ++i) {
        const fs::path p = root / ("entry " + std::to_string(i));
        if (hub)
            fs::create_directory(p);
        else
            std::ofstream(p).close();
    }
    std::ofstream(root.parent_path() / ".complete") << "ok\n";
    return root;
}

void Report(const char* what, const Medians& m, const Medians* ours)
{
    std::printf("  %-22s wall %7.3f s  cpu %7.3f s  peak %7.1f MB", what, m.wall, m.cpu, m.peakMb);
    if (ours && m.wall > 0)
        std::printf("   (tarnwell/peer: wall %.2f x, cpu %.2f x)", ours->wall / m.wall,
                    m.cpu > 0 ? ours->cpu / m.cpu : 0.0);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <work-folder> [dirs] [files] [rounds]\n", argv[0]);
        return 2;
    }
    const fs::path work = argv[1];
    const TreeSpec shape{argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20000,
                        argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 200000};
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;

    const fs::path tree = work / ("tree-" + std::to_string(shape.dirs) + "-" + std::to_string(shape.files));
    if (!fs::exists(tree / ".complete")) {
        std::error_code ec;
        fs::remove_all(tree, ec);
        std::printf("generating %zu directories, %zu files in %s ...\n", shape.dirs, shape.files,
                    tree.c_str());
        // In a child, so that this process stays small for the peers forked below.
        const pid_t pid = fork();
        if (pid == 0) {
            Generate(tree / "root", shape, 20261218);
            std::ofstream(tree / ".complete") << "ok\n";
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    const fs::path root = tree / "root";

    // The peers first, forked while this process is small (a child's peak counts what it
    // inherited before its exec).
    // TARNWELL_BENCH_OURS_ONLY=1: only the scan of the tree, for profiling.
    const bool oursOnly = std::getenv("TARNWELL_BENCH_OURS_ONLY") != nullptr;
    std::vector<Figures> du, gdu;
    const bool haveGdu = !oursOnly && Installed("gdu");
    for (int i = 0; i < rounds && !oursOnly; ++i) {
        du.push_back(RunPeer({"du", "-s", "-x", root.string()}));
        if (haveGdu)
            gdu.push_back(RunPeer({"gdu", "-n", "-x", root.string()}));
    }

    // Never the user's settings or drives.
    const fs::path config = work / "config";
    fs::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("TARNWELL_DRIVES", ("C=" + root.string()).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    framework::EnsureApplication();

    std::vector<Figures> ours;
    uint64_t total = 0;
    std::size_t items = 0;
    auto scanRounds = [&](const fs::path& driveRoot, std::vector<Figures>& into) {
        platform::ConfigureDrivesFromList("C=" + driveRoot.string());
        BuildDriveTable(1u << 2);
        {
            ScriptedSeam seam;
            BenchDialog dlg;
            seam.dialogScripts[102].push_back([&](CDialog&) {
                for (int i = 0; i < rounds; ++i)
                    into.push_back(ScanOnce(dlg, total, items));
                dlg.EndDialog(IDCANCEL);
            });
            dlg.DoModal();
        }
        FreeDriveTable();
    };
    scanRounds(root, ours);
    platform::ConfigureDrivesFromList("C=" + root.string());
    const int helpers = CReadAhead::DefaultHelpers('C');  // what the scans used
    const uint64_t treeTotal = total;
    const std::size_t treeItems = items;

    // Sorting siblings must not grow faster than the siblings: 10,000 subdirectories of one
    // directory against 10,000 files in one directory.
    std::vector<Figures> hub, flat;
    if (!oursOnly) {
        scanRounds(MakeShape(work, true, 10000), hub);
        scanRounds(MakeShape(work, false, 10000), flat);
    }
    total = treeTotal;
    items = treeItems;

    std::printf("scan of %zu directories / %zu files (%zu tree items, total %llu bytes), "
                "%d read-ahead helpers, median of %d rounds, warm cache:\n",
                shape.dirs, shape.files, items, static_cast<unsigned long long>(total),
                helpers, rounds);
    const Medians m = MedianOf(ours);
    Report("tarnwell scanner", m, nullptr);
    if (oursOnly)
        return 0;
    const Medians mdu = MedianOf(du);
    Report("du -s -x", mdu, &m);
    if (haveGdu) {
        const Medians mgdu = MedianOf(gdu);
        Report("gdu -n -x", mgdu, &m);
    } else {
        std::printf("  gdu not installed: skipped\n");
    }
    const Medians mhub = MedianOf(hub), mflat = MedianOf(flat);
    std::printf("one directory of 10,000 subdirectories: wall %.3f s; of 10,000 files: wall %.3f s "
                "(%.2f x)\n", mhub.wall, mflat.wall, mflat.wall > 0 ? mhub.wall / mflat.wall : 0.0);
    return 0;
}
