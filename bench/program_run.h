#pragma once
// What the benchmarks that compare whole programs share: a run of a program in a child
// process with its wall time, CPU time and peak memory, and the figures of /proc.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/window_bench_support.h"

namespace bench {

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

inline double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The number after key in a /proc file of "key value kB" lines; 0 when key is not there.
inline long ProcKb(const char* file, const char* key)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

inline long StatusKb(const char* key) { return ProcKb("/proc/self/status", key); }
inline long MeminfoKb(const char* key) { return ProcKb("/proc/meminfo", key); }

// One run of a program: wall and CPU time, peak memory (of it and the children it waited
// for); wall < 0 when it could not run.
struct ProgramRun {
    double wall = -1, cpu = 0, peakMb = 0;
};

// Runs argv to its end, its output into *output when given, else nowhere. A peer's exit
// status 1 still means a finished walk (du says so when a file vanished under it, as on a
// live root file system); ours must succeed.
inline ProgramRun RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr, bool peer = true)
{
    int pipeFds[2] = {-1, -1};
    if (output && pipe(pipeFds) != 0)
        return {};
    const double start = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(output ? pipeFds[1] : null, 1);
        dup2(null, 2);
        if (output) {
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (output) {
        close(pipeFds[1]);
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            output->append(buffer, static_cast<std::size_t>(n));
        close(pipeFds[0]);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ProgramRun run;
    if (!WIFEXITED(status) || WEXITSTATUS(status) > (peer ? 1 : 0))
        return run;
    run.wall = Now() - start;
    run.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

inline bool Installed(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace bench
