// A move of one corpus (archive, then delete the source) as the runner does it, against a
// move without its checks (the deletion of the whole source once the archiver has returned)
// on an identical copy in the same run. Prints each round, the medians and the median of
// the rounds' ratios.
//
//   bench_delete_move_bench <corpus-folder> [work-folder] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ops/archive_members.h"
#include "ops/archived_file_policy.h"
#include "ops/compression_command.h"
#include "ops/archiver_library.h"
#include "ops/source_snapshot.h"
#include "ops/tree_deleter.h"
#include "platform/drives.h"
#include "platform/library.h"

namespace fs = std::filesystem;

namespace {

// Times the same move twice in each round, once with the checks and once without, each on its own
// fresh copy of the corpus. RunMove does one move: it takes a snapshot if checked, calls the
// archiver through the loaded library, then lets CTreeDeleter remove the source, with the policy
// built on the snapshot and the archive's members deciding in the checked case. main prepares the
// copies outside the timed part, alternates the order and accepts a round only if both sources are
// gone. Drive B: must be mapped to the work folder before the first move.
double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Works on a copy, so the callers' vectors keep their round order. With six rounds it averages the
// third and fourth smallest values.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The deletion of a fresh copy should raise no question, so one ends the benchmark instead of
// being answered; exit does not return, hence no return value.
CTreeDeleter::Answer Refuse(const std::string& text)
{
    std::fprintf(stderr, "unexpected question: %s\n", text.c_str());
    std::exit(1);
}

// Both times count from the same start, so total - archive is the deletion part. In a checked
// move, archive also includes taking the snapshot, and the deletion part includes opening the
// archive's members.
struct Move {
    double archive = 0, total = 0;
    uint64_t kept = 0;
};

// The archive beside the source, then the source's deletion; checked: the policy of a move
// with them, none without.
Move RunMove(UnlhaEntry unlha, platform::ModuleHandle module, const std::string& leaf, bool checked)
{
    const std::string selected = "B:\\" + leaf + "\\";
    CompressionCommand command = BuildCompressionCommand(".", ".", false, selected);
    Move m;
    const auto start = std::chrono::steady_clock::now();
    // The snapshot has to precede the archiver call, so that it records the source as it was
    // before archiving. It is taken after the clock starts because it is part of what the checks
    // cost.
    CSourceSnapshot snapshot;
    if (checked && !snapshot.Take(command.source + "\\")) {
        std::fprintf(stderr, "no snapshot of %s\n", selected.c_str());
        std::exit(1);
    }
    char output[2000] = {};
    // A null window means no progress or failure windows; the report comes back in output, cut to
    // fit, and any status but 0 ends the benchmark.
    if (unlha(nullptr, command.commandLine.c_str(), output, sizeof output) != 0) {
        std::fprintf(stderr, "archiver: %s\n", output);
        std::exit(1);
    }
    m.archive = Seconds(start);
    CArchiveMembers members;
    CArchivedFilePolicy policy(snapshot, members, command.memberPrefix);
    // This can only come after the archiver has returned, since it reads the finished archive. A
    // plain move skips both calls through the short circuit.
    if (checked && (!members.Bind(module) || !members.Open(command.archivePath + ".lzh"))) {
        std::fprintf(stderr, "the library cannot tell the archive's members\n");
        std::exit(1);
    }
    // With a null policy the deleter removes the whole source without consulting the archive,
    // which is the baseline being compared.
    CTreeDeleter deleter(Refuse, {}, checked ? &policy : nullptr);
    if (deleter.Run(selected))
        std::exit(1);
    m.total = Seconds(start);
    m.kept = deleter.Kept();
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus-folder> [work-folder] [rounds]\n", argv[0]);
        return 2;
    }
    const fs::path corpus = fs::absolute(argv[1]).lexically_normal();
    fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "tarnwell-move-bench";
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 6;  // even: each goes first as often
    fs::create_directories(work);
    // canonical needs an existing path, so the folder is created first.
    work = fs::canonical(work);
    platform::ConfigureDrivesFromList("B=" + work.string());

    platform::ModuleHandle module = platform::LoadLibraryA("UNLHA32.DLL");
    auto unlha = module ? reinterpret_cast<UnlhaEntry>(platform::GetProcAddress(module, "Unlha")) : nullptr;
    if (!unlha) {
        std::fprintf(stderr, "libunlha32.so not found beside the benchmark\n");
        return 1;
    }
    uint64_t files = 0, bytes = 0;
    for (auto& e : fs::recursive_directory_iterator(corpus))
        if (e.is_regular_file() && !e.is_symlink()) {
            ++files;
            bytes += e.file_size();
        }
    std::printf("corpus %s: %llu files, %.1f MB; %d rounds\n", corpus.c_str(), static_cast<unsigned long long>(files),
                bytes / 1e6, rounds);

    std::vector<double> checked, plain, ratios;
    for (int r = 0; r < rounds; ++r) {
        for (const char* leaf : {"checked", "plain"}) {
            // The old copy must go first: cp -a into an existing folder would put the corpus
            // inside it rather than in its place. The sync keeps the copy's writeback out of the
            // timed move.
            fs::remove_all(work / leaf);
            fs::remove(work / (std::string(leaf) + ".lzh"));
            std::string cmd = "cp -a '" + corpus.string() + "' '" + (work / leaf).string() + "' && sync";
            if (std::system(cmd.c_str()) != 0)
                return 1;
        }
        // Alternate who goes first so neither always meets the colder cache.
        Move c, p;
        if (r % 2 == 0) {
            c = RunMove(unlha, module, "checked", true);
            p = RunMove(unlha, module, "plain", false);
        } else {
            p = RunMove(unlha, module, "plain", false);
            c = RunMove(unlha, module, "checked", true);
        }
        // An entry kept by the policy means that less was deleted than in the plain move, so the
        // two times would not be comparable.
        if (c.kept != 0 || fs::exists(work / "checked") || fs::exists(work / "plain")) {
            std::fprintf(stderr, "a move left %llu entries\n", static_cast<unsigned long long>(c.kept));
            return 1;
        }
        std::printf("round %d: checked %.3f s (archive %.3f, deletion %.3f), plain %.3f s (archive %.3f, deletion %.3f)\n",
                    r + 1, c.total, c.archive, c.total - c.archive, p.total, p.archive, p.total - p.archive);
        checked.push_back(c.total);
        plain.push_back(p.total);
        // A round with 1.8 s checked and 1.5 s plain gives 1.2, meaning that the checks add a
        // fifth to the move.
        ratios.push_back(c.total / p.total);
        // The archives lie beside the sources, in the work folder, and have to be gone before that
        // folder can be removed at the end.
        fs::remove(work / "checked.lzh");
        fs::remove(work / "plain.lzh");
    }
    std::printf("median checked %.3f s, plain %.3f s; median ratio %.3f x (target <= 1.20 x)\n", Median(checked),
                Median(plain), Median(ratios));
    fs::remove(work);
    return 0;
}
