#pragma once
// One run of the archiver: command line in, archive and report out.
#include <functional>
#include <string>
#include <string_view>

#include "archiver/core/archive_progress.h"
#include "archiver/core/lh_encoder.h"
#include "archiver/core/lh_method.h"

namespace lha {

enum class JobStatus {
    Ok = 0,
    BadCommandLine = 1,
    SourceError = 2,   // base directory missing, a file unreadable, a name not storable
    ArchiveError = 3,  // the destination cannot be written, or the old archive is not readable
    Cancelled = 4,
};

struct JobOptions {
    Method method = Method::Lh7;
    MatchTuning tuning;
    ArchiveProgress* progress = nullptr;
    // Test hook: called with the native path before a source file is opened; an errno other
    // than 0 makes that open fail.
    std::function<int(std::string_view nativePath)> openFault;
};

struct JobResult {
    JobStatus status = JobStatus::Ok;
    std::string report;
    std::string archivePath;  // program path of the archive (with its extension)
};

JobResult RunArchiveCommand(std::string_view commandLine, const JobOptions& options);

// The archive path the command's archive argument stands for: ".lzh" added unless the name
// already ends in ".lzh" or ".lha" (any case) and is no existing directory.
std::string ArchivePathWithExtension(const std::string& programPath, const std::string& nativePath, std::string* nativeOut);

}  // namespace lha
