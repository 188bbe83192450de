// Archiver benchmark: one mixed corpus archived with -lh7- and -lh5- through the same command
// line the program gives the library, against tar | gzip -6 of the same corpus, in the same
// run. Medians of several rounds; size, wall time, throughput, peak memory.
//   bench_archive_bench <corpus-folder> [rounds]
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>

#include "archiver/core/archive_job.h"
#include "archiver/core/member_index.h"
#include "platform/drives.h"
#include "platform/native_names.h"

namespace fs = std::filesystem;

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The report lists each file as "  name  method size -> stored size"; the rest of the archive is
// headers (directories' too) and the end mark.
uint64_t MemberDataBytes(const std::string& report)
{
    uint64_t sum = 0;
    for (std::size_t at = 0, next; at < report.size(); at = next + 1) {
        next = report.find('\n', at);
        if (next == std::string::npos)
            next = report.size();
        const std::size_t arrow = report.rfind(" -> ", next);
        if (report.compare(at, 2, "  ") == 0 && arrow != std::string::npos && arrow > at)
            sum += std::strtoull(report.c_str() + arrow + 4, nullptr, 10);
    }
    return sum;
}

// The program form of a path below the corpus, as a move hands it to the member check.
std::string ProgramRel(const fs::path& rel)
{
    std::string out;
    for (const auto& part : rel) {
        if (!out.empty())
            out += '\\';
        out += platform::NativeNameToProgram(part.string());
    }
    return out;
}

// What a move does before it deletes: every file of the corpus checked against the -lh7-
// archive (headers read once, each file read and its CRC taken). Seconds; -1 on a mismatch.
double CheckEveryFile(const fs::path& corpus, const fs::path& archive)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto index = lha::MemberIndex::Open(archive.string());
    if (!index)
        return -1;
    for (auto& e : fs::recursive_directory_iterator(corpus)) {
        if (!e.is_regular_file() || e.is_symlink())
            continue;
        const int fd = open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
        const auto m = fd < 0 ? lha::MemberIndex::Match::ReadError : index->Matches(ProgramRel(e.path().lexically_relative(corpus)), fd);
        if (fd >= 0)
            close(fd);
        if (m != lha::MemberIndex::Match::Yes) {
            std::fprintf(stderr, "member check: %s does not match\n", e.path().c_str());
            return -1;
        }
    }
    return Seconds(t0);
}

struct Result {
    const char* name;
    double seconds;
    uint64_t size;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus-folder> [rounds]\n", argv[0]);
        return 2;
    }
    const fs::path corpus = fs::absolute(argv[1]).lexically_normal();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    uint64_t inputBytes = 0, files = 0;
    for (auto& e : fs::recursive_directory_iterator(corpus))
        if (e.is_regular_file() && !e.is_symlink()) {
            inputBytes += e.file_size();
            ++files;
        }

    char work[] = "/tmp/tarnwell-archive-bench-XXXXXX";
    if (!mkdtemp(work))
        return 1;
    // C: the corpus's parent, D: the output folder.
    platform::ConfigureDrivesFromList("C=" + corpus.parent_path().string() + ";D=" + work);
    const std::string line = "a -r2x1a2 \"D:\\bench\" \"C:\\" + corpus.filename().string() + "\\\"";
    const fs::path archive = fs::path(work) / "bench.lzh";
    const fs::path tgz = fs::path(work) / "bench.tar.gz";

    std::printf("corpus %s: %llu files, %.1f MB; %d rounds\n", corpus.c_str(), (unsigned long long)files, inputBytes / 1e6, rounds);
    std::vector<Result> medians;
    struct Contender {
        const char* name;
        int kind;  // 0 lh7, 1 lh5, 2 gzip
    };
    const Contender contenders[] = {{"lha -lh7-", 0}, {"lha -lh5-", 1}, {"tar | gzip -6", 2}};
    // Rounds interleave the contenders, so a change in the machine's load hits all alike.
    std::vector<std::vector<double>> times(3);
    std::vector<uint64_t> sizes(3);
    uint64_t headerBytes = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const auto& c : contenders) {
            fs::remove(archive);
            fs::remove(tgz);
            const auto t0 = std::chrono::steady_clock::now();
            if (c.kind == 2) {
                const std::string cmd = "tar -cf - -C '" + corpus.string() + "' . | gzip -6 > '" + tgz.string() + "'";
                if (std::system(cmd.c_str()) != 0)
                    return 1;
                times[2].push_back(Seconds(t0));
                sizes[2] = fs::file_size(tgz);
            } else {
                lha::JobOptions options;
                options.method = c.kind == 0 ? lha::Method::Lh7 : lha::Method::Lh5;
                const lha::JobResult res = lha::RunArchiveCommand(line, options);
                if (res.status != lha::JobStatus::Ok) {
                    std::fprintf(stderr, "%s", res.report.c_str());
                    return 1;
                }
                times[c.kind].push_back(Seconds(t0));
                sizes[c.kind] = fs::file_size(archive);
                if (c.kind == 0)
                    headerBytes = sizes[0] - 1 - MemberDataBytes(res.report);
            }
        }
    }
    const double gzipTime = Median(times[2]);
    std::printf("%-14s %12s %8s %9s %9s %10s %10s\n", "", "bytes", "ratio", "wall s", "MB/s", "size/gzip", "speed/gzip");
    for (const auto& c : contenders) {
        const double t = Median(times[c.kind]);
        std::printf("%-14s %12llu %8.4f %9.3f %9.1f %10.4f %10.3f\n", c.name, (unsigned long long)sizes[c.kind],
                    double(sizes[c.kind]) / inputBytes, t, inputBytes / 1e6 / t, double(sizes[c.kind]) / sizes[2], gzipTime / t);
    }
    std::printf("%-14s %12llu %8s   (-lh7- member headers, %.2f%% of gzip's size)\n", "lha headers", (unsigned long long)headerBytes, "",
                100.0 * headerBytes / sizes[2]);
    // The member check of a move, against reading and summing every file with cksum.
    {
        lha::JobOptions options;
        if (lha::RunArchiveCommand(line, options).status != lha::JobStatus::Ok)
            return 1;
        std::vector<double> check, cksum;
        for (int r = 0; r < rounds; ++r) {
            const double c = CheckEveryFile(corpus, archive);
            if (c < 0)
                return 1;
            check.push_back(c);
            const auto t0 = std::chrono::steady_clock::now();
            const std::string cmd = "find '" + corpus.string() + "' -type f -exec cksum {} + > /dev/null";
            if (std::system(cmd.c_str()) != 0)
                return 1;
            cksum.push_back(Seconds(t0));
        }
        std::printf("%-14s %12s %8s %9.3f %9.1f   (every file against the archive; cksum of all: %.3f s, check/cksum %.3f)\n",
                    "member check", "", "", Median(check), inputBytes / 1e6 / Median(check), Median(cksum), Median(check) / Median(cksum));
    }
    // LHA compresses every member on its own; gzip given the same handicap, for scale.
    const fs::path perFile = fs::path(work) / "perfile.gz";
    const std::string cmd = "find '" + corpus.string() + "' -type f -exec gzip -6 -c {} + > '" + perFile.string() + "'";
    if (std::system(cmd.c_str()) == 0)
        std::printf("%-14s %12llu %8.4f   (each file its own stream, as LHA members are)\n", "gzip -6 files",
                    (unsigned long long)fs::file_size(perFile), double(fs::file_size(perFile)) / inputBytes);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory of this process (the archiver runs in it): %.1f MB\n", usage.ru_maxrss / 1024.0);
    fs::remove_all(work);
    return 0;
}
