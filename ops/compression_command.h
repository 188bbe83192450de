#pragma once
// The archiver command line of one compression: the source and destination resolved against
// the selected directory, and every path quoted.
#include <string>
#include <string_view>

struct CompressionCommand {
    std::string source;       // S: the directory to archive, without final backslash
    std::string destination;  // D: ends with a backslash
    std::string name;         // N: the source directory's own name
    std::string parent;       // P: what precedes N, without final backslash
    std::string archivePath;  // A = D + N, without extension
    // What the archive's member names put before a path below S: "N\" when the source is
    // stored under its own name, else nothing.
    std::string memberPrefix;
    std::string commandLine;
    // Not empty: no command can be built safely; the text tells the user why.
    std::string refusal;
};

// selectedPath: the selected directory's path, ending with a backslash.
CompressionCommand BuildCompressionCommand(const std::string& source, const std::string& destination,
                                           bool includeDirName, const std::string& selectedPath);

// Runs of backslashes made one ("C:\WORK\\SUB\" -> "C:\WORK\SUB\"), double-byte aware.
std::string CollapseSeparators(std::string_view path);
