// The kernel's part of a scan alone: a bare getdents64 loop with statx for files and
// openat2 for subdirectories, no tree, no names kept. The floor under the scanner's figures
// for one directory of many subdirectories against one of many files.
//   bench_scan_floor <folder> [rounds]
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct LinuxDirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

struct Counts {
    long dirs = 0, files = 0;
    uint64_t bytes = 0;
};

// Lists fd; opens and lists each subdirectory (one level, like a hub of empty ones) when
// descend, else only counts it.
void ListOne(int fd, bool descend, Counts& counts)
{
    alignas(8) static char buffer[64 * 1024];
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (long pos = 0; pos < n;) {
            auto* d = reinterpret_cast<LinuxDirent64*>(buffer + pos);
            pos += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            if (d->d_type == DT_DIR) {
                ++counts.dirs;
                if (!descend)
                    continue;
                open_how how{};
                how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
                how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
                const long child = syscall(SYS_openat2, fd, name, &how, sizeof how);
                if (child >= 0) {
                    ListOne(static_cast<int>(child), false, counts);
                    close(static_cast<int>(child));
                }
            } else {
                struct statx st{};
                if (statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                          STATX_SIZE | STATX_NLINK | STATX_INO, &st) == 0) {
                    ++counts.files;
                    counts.bytes += st.stx_size;
                }
            }
        }
    }
}

double ScanSeconds(const char* path, Counts& counts)
{
    const auto start = std::chrono::steady_clock::now();
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(path);
        std::exit(1);
    }
    counts = Counts{};
    ListOne(fd, true, counts);
    close(fd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [rounds]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<double> times;
    Counts counts;
    for (int i = 0; i < rounds; ++i)
        times.push_back(ScanSeconds(argv[1], counts));
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("%s: %ld subdirectories, %ld files: median %.4f s (%.2f us per entry)\n", argv[1],
                counts.dirs, counts.files, median,
                median * 1e6 / static_cast<double>(std::max(1L, counts.dirs + counts.files)));
    return 0;
}
