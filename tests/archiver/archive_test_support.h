#pragma once
// Fixtures for the archiver tests: generated trees, the extractors run on our archives, and
// snapshots of trees to compare.
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace archiver_test {

namespace fs = std::filesystem;

// The archiver library built beside the test programs (TARNWELL_BIN_DIR names that folder
// when the runner passes it), loaded; null when it cannot be (dlerror says why).
inline void* LoadBuiltArchiverLibrary()
{
    const char* bin = std::getenv("TARNWELL_BIN_DIR");
    const fs::path dir = bin ? fs::path(bin) : fs::read_symlink("/proc/self/exe").parent_path();
    return dlopen((dir / "libunlha32.so").c_str(), RTLD_NOW);
}

struct ToolResult {
    int status = -1;
    std::string output;
};
// Runs a shell command, stdout and stderr together.
ToolResult RunTool(const std::string& command);
std::string Quote(const std::string& s);

// Extracts into dir (created); the result's status is 0 only when the tool reported success.
ToolResult ExtractWithLhasa(const fs::path& archive, const fs::path& dir);
ToolResult ExtractWith7z(const fs::path& archive, const fs::path& dir);
ToolResult ExtractWithUnar(const fs::path& archive, const fs::path& dir);

// The three extractors our archives must satisfy, for tests run once per extractor.
struct Extractor {
    const char* name;
    const char* program;  // looked up on PATH
    ToolResult (*extract)(const fs::path& archive, const fs::path& dir);
};
const std::vector<Extractor>& Extractors();
inline void PrintTo(const Extractor& x, std::ostream* os) { *os << x.name; }
// Empty when the extractor can run, else why not (for a skipped test).
std::string MissingReason(const Extractor& x);
// Member names as each tool lists them (directories with a trailing '/').
std::vector<std::string> ListWith7z(const fs::path& archive);

// Member paths of an archive, sorted, as our own reader finds them.
std::vector<std::string> MemberPaths(const fs::path& archive);

struct Node {
    char type = 'f';  // f file, d directory, l link
    std::string content;  // file bytes, or link target
    unsigned mode = 0;    // permission bits
    int64_t mtime = 0;
};
// Every entry below root, keyed by its relative path; links are not followed.
std::map<std::string, Node> Snapshot(const fs::path& root);

std::string ReadFileBytes(const fs::path& path);
void WriteFileBytes(const fs::path& path, const std::string& bytes);
void SetMtime(const fs::path& path, int64_t seconds);

// Deterministic test data.
std::string TextData(std::size_t size, uint32_t seed);
std::string RandomData(std::size_t size, uint32_t seed);

// The tree of the round-trip tests: text, random data, zeros, empty files and directories,
// 1-3 byte files, a deep path, names with blanks and Japanese, a header on the 256-byte edge.
void MakeMixedTree(const fs::path& root);

// Files left in a directory whose names start with "." and hold ".lzh." (our temporaries).
std::vector<std::string> LeftoverTemporaries(const fs::path& dir);

}  // namespace archiver_test
