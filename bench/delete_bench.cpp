// Deleting a generated tree (20,000 directories, 200,000 files) with the program's deletion
// walk, against `rm -rf` on an identical tree in the same run. Prints each round, the medians
// and the median of the rounds' ratios.
//
//   bench_delete_bench [work-folder] [rounds]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ops/tree_deleter.h"
#include "platform/drives.h"

namespace fs = std::filesystem;

namespace {

// Builds two identical trees in each round, deletes one through CTreeDeleter and the other with rm
// in a shell, and compares the wall times. MakeTree fills both from the same fixed formulas and
// syncs before a clock starts. TimeOurs and TimeRm check afterwards that their tree is gone and
// end the process if it is not, so only complete deletions reach the medians. The work folder must
// be mapped to drive B: before TimeOurs runs, because the deleter is given a drive path.
constexpr int kTopDirs = 100;
constexpr int kSubDirsPerTop = 199;  // 100 + 100 x 199 = 20,000 directories
constexpr int kFilesPerDir = 10;     // 200,000 files

// A failed open or write ends the process, since a tree with fewer files would make the comparison
// unequal. salt varies the file sizes from one directory to the next.
void MakeFiles(const std::string& dir, int salt)
{
    char data[256];
    for (int i = 0; i < kFilesPerDir; ++i) {
        std::string name = dir + "/file" + std::to_string(i) + ".dat";
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            perror(name.c_str());
            std::exit(1);
        }
        // Sizes stay within 0 to 255 and so fit the buffer: with salt 3, file2 gets (74 + 33) %
        // 256 = 107 bytes; with salt 0, file0 is empty.
        std::size_t size = static_cast<std::size_t>((i * 37 + salt * 11) % 256);
        std::fill(data, data + size, static_cast<char>('a' + i));
        if (write(fd, data, size) != static_cast<ssize_t>(size))
            std::exit(1);
        close(fd);
    }
}

// The salts depend only on t and s, so both trees of a round get the same names, sizes and bytes.
void MakeTree(const std::string& root)
{
    mkdir(root.c_str(), 0755);
    for (int t = 0; t < kTopDirs; ++t) {
        std::string top = root + "/top" + std::to_string(t);
        mkdir(top.c_str(), 0755);
        MakeFiles(top, t);
        for (int s = 0; s < kSubDirsPerTop; ++s) {
            std::string sub = top + "/sub" + std::to_string(s);
            mkdir(sub.c_str(), 0755);
            MakeFiles(sub, s);
        }
    }
    // Flushes the new files now, so that their writeback does not fall into the timed deletion.
    sync();
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Sorts its own copy, which leaves the caller's rounds in order. An even count averages the middle
// two: 1, 2, 4, 9 gives 3.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double TimeOurs(const fs::path& work, const std::string& leaf)
{
    int messages = 0;
    uint64_t progressCalls = 0;
    CTreeDeleter deleter(
        [&](const std::string&) {
            // Ignoring lets the walk go on to its end; the count then fails the run below.
            ++messages;
            return CTreeDeleter::Answer::Ignore;
        },
        [&](uint64_t) { ++progressCalls; });
    auto start = std::chrono::steady_clock::now();
    bool aborted = deleter.Run("B:\\" + leaf + "\\");
    double s = Seconds(std::chrono::steady_clock::now() - start);
    if (aborted || messages != 0 || fs::exists(work / leaf)) {
        std::fprintf(stderr, "deletion incomplete (%d messages)\n", messages);
        std::exit(1);
    }
    std::printf("  ours:   %.3f s  (%llu entries, %llu progress calls)\n", s,
                static_cast<unsigned long long>(deleter.Removed()),
                static_cast<unsigned long long>(progressCalls));
    return s;
}

double TimeRm(const fs::path& work, const std::string& leaf)
{
    // The measured time includes starting the shell and rm itself.
    std::string cmd = "rm -rf '" + (work / leaf).string() + "'";
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(cmd.c_str());
    double s = Seconds(std::chrono::steady_clock::now() - start);
    if (rc != 0 || fs::exists(work / leaf)) {
        std::fprintf(stderr, "rm -rf failed\n");
        std::exit(1);
    }
    std::printf("  rm -rf: %.3f s\n", s);
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tarnwell-delete-bench";
    int rounds = argc > 2 ? std::atoi(argv[2]) : 6;  // even: each goes first as often
    fs::create_directories(work);
    work = fs::canonical(work);
    platform::ConfigureDrivesFromList("B=" + work.string());

    std::printf("tree: %d directories, %d files per directory, in %s\n",
                kTopDirs * (1 + kSubDirsPerTop), kFilesPerDir, work.c_str());
    std::vector<double> ours, rm, ratios;
    for (int r = 0; r < rounds; ++r) {
        MakeTree((work / "ours").string());
        MakeTree((work / "peer").string());
        std::printf("round %d\n", r + 1);
        // Alternate who goes first so neither always meets the colder cache.
        if (r % 2 == 0) {
            ours.push_back(TimeOurs(work, "ours"));
            rm.push_back(TimeRm(work, "peer"));
        } else {
            rm.push_back(TimeRm(work, "peer"));
            ours.push_back(TimeOurs(work, "ours"));
        }
        // Pairs the two times of the same round, so drift between rounds affects the ratio less
        // than it affects the separate medians.
        ratios.push_back(ours.back() / rm.back());
    }
    double mo = Median(ours), mr = Median(rm);
    std::printf("median ours %.3f s, rm -rf %.3f s; median ratio %.2f x (target <= 1.10 x)\n", mo, mr,
                Median(ratios));
    fs::remove(work);
    return 0;
}
