// The encoder core alone on every file of a corpus (each file its own member, as in an archive),
// per top-level folder: compressed size (stored when that is smaller, or when the archiver would
// give up on compressing) and encoding time.
//   bench_archive_encoder_bench <corpus-folder> [lh5|lh7] [rounds] [name=value ...]
// The name=value pairs change the match tuning (optimal, chunk, ochain, onice, chain, good, lazy,
// nice, far, block, unit), to weigh one setting against another.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archiver/core/lh_encoder.h"

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus-folder> [lh5|lh7] [rounds]\n", argv[0]);
        return 2;
    }
    const fs::path corpus = argv[1];
    const lha::Method method = argc > 2 && std::string(argv[2]) == "lh5" ? lha::Method::Lh5 : lha::Method::Lh7;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    struct File {
        std::string group;
        std::vector<uint8_t> data;
    };
    std::vector<File> files;
    std::vector<fs::path> paths;
    for (auto& e : fs::recursive_directory_iterator(corpus))
        if (e.is_regular_file() && !e.is_symlink())
            paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
        std::ifstream in(p, std::ios::binary);
        File f;
        f.group = fs::relative(p, corpus).begin()->string();
        f.data.assign(std::istreambuf_iterator<char>(in), {});
        files.push_back(std::move(f));
    }
    lha::MatchTuning tuning;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const int value = eq == std::string::npos ? 1 : std::atoi(arg.c_str() + eq + 1);
        const std::map<std::string, int*> fields = {
            {"chunk", &tuning.chunk},        {"ochain", &tuning.optimalChain}, {"onice", &tuning.optimalNice},
            {"chain", &tuning.maxChain},     {"good", &tuning.goodLength},     {"lazy", &tuning.lazyLength},
            {"nice", &tuning.niceLength},    {"far", &tuning.tooFar},          {"block", &tuning.blockTokens},    {"unit", &tuning.splitUnit}};
        if (name == "optimal")
            tuning.optimal = value != 0;
        else if (fields.count(name))
            *fields.at(name) = value;
        else {
            std::fprintf(stderr, "unknown setting %s\n", name.c_str());
            return 2;
        }
    }
    lha::LhEncoder enc(method, tuning);
    struct G { uint64_t in = 0, out = 0; double s = 0; };
    std::map<std::string, G> groups;
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        groups.clear();
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& f : files) {
            const auto f0 = std::chrono::steady_clock::now();
            enc.Reset();
            // Fed and given up on as the archiver does: 64 KB first, then 256 KB at a time,
            // stored once the encoded part saves less than half a percent (or nothing).
            const std::size_t n = f.data.size();
            bool stored = false;
            for (std::size_t at = 0; at < n && !stored;) {
                const std::size_t k = std::min<std::size_t>(n - at, at == 0 ? 64 * 1024 : 256 * 1024);
                enc.Write(f.data.data() + at, k);
                at += k;
                enc.Output().clear();
                const uint64_t in = enc.EncodedInput();
                stored = enc.OutputSize() >= n || (in >= 32 * 1024 && enc.OutputSize() >= in * 0.995);
            }
            if (!stored)
                enc.Finish();
            auto& g = groups[f.group];
            g.in += n;
            g.out += stored ? n : std::min<uint64_t>(enc.OutputSize(), n);
            g.s += std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();
            enc.Output().clear();
        }
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    uint64_t in = 0, out = 0;
    for (const auto& [name, g] : groups) {
        if (g.in == 0)
            continue;
        std::printf("%-10s %11llu -> %11llu  %.4f  %.3f s\n", name.c_str(), (unsigned long long)g.in, (unsigned long long)g.out,
                    double(g.out) / g.in, g.s);
        in += g.in;
        out += g.out;
    }
    const double t = times[times.size() / 2];
    std::printf("%-10s %11llu -> %11llu  %.4f  %.3f s  %.1f MB/s\n", "all", (unsigned long long)in, (unsigned long long)out,
                double(out) / in, t, in / 1e6 / t);
    return 0;
}
