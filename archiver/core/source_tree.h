#pragma once
// What goes into the archive: the files and directories below the base directory that the
// command selects, collected before anything is written.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archiver/core/command_line.h"
#include "archiver/core/member_header.h"

namespace lha {

struct SourceEntry {
    MemberKind kind = MemberKind::File;
    std::string memberPath;  // path in the archive, '/'-separated, native names
    std::string nativeRel;   // relative to the base directory, '/'-separated
    std::string display;     // program form, for reports
    uint64_t size = 0;
    uint32_t mtime = 0;
    uint16_t mode = 0;
    std::string linkTarget;
};

struct SourceSelection {
    std::vector<SourceEntry> entries;
    std::vector<std::string> notes;  // things left out on purpose, for the report
    std::string error;               // empty on success
};

// Identity of a file that must never be archived (the archive itself).
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool valid = false;
};

// baseFd is the open base directory; programBase its program path ending with a backslash.
SourceSelection CollectSources(int baseFd, const std::string& programBase, const ArchiveCommand& cmd, FileId exclude);

// Opens a path below baseFd ("" is baseFd itself) without following any symbolic link,
// without leaving it and without entering another mount.
int OpenBeneath(int baseFd, const std::string& rel, int flags);
// The base directory below its drive's root: no link followed either, but mounts on the
// chosen path are passed into.
int OpenBaseBeneath(int rootFd, const std::string& rel, int flags);
// The error to report for a failed OpenBeneath: ELOOP when a part of the path is a symbolic
// link (the open may have said "not a directory"), else err.
int BeneathError(int baseFd, const std::string& rel, int err);

// Wildcards '*' and '?' on one name; "*.*" and "*" match every name.
bool MatchesPattern(const std::string& pattern, const std::string& name);

}  // namespace lha
