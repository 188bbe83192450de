#pragma once
// The archiver's command line: a "a" "-r2x1a2" "archive" "base\" ["pattern" ...].
#include <string>
#include <string_view>
#include <vector>

namespace lha {

struct ArchiveCommand {
    // -r: 0 only the base directory's own files, 1 recurse, 2 recurse and store directory entries.
    int recurse = 0;
    // -x: 0 store names only, 1 store paths relative to the base directory.
    int paths = 0;
    // -a: 0 leave hidden files (names starting with a dot) out, 1 and 2 include them.
    int attributes = 0;
    std::string archive;               // program path, as given
    std::string baseDir;               // program path ending with a backslash
    std::vector<std::string> patterns; // relative to baseDir; empty means everything
};

// Parses a command line; on failure returns false and a readable reason in error.
// Quoted arguments are always paths, never switches.
bool ParseCommandLine(std::string_view line, ArchiveCommand& out, std::string& error);

}  // namespace lha
