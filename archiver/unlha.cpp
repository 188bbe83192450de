// The library's one entry, as the program calls it (UNLHA32.DLL's Unlha).
#include <cstdint>
#include <cstring>
#include <string>

#include "archiver/core/archive_job.h"
#include "archiver/report_text.h"

extern "C" __attribute__((visibility("default"))) int Unlha(void* window, const char* commandLine, char* output, uint32_t outputSize)
{
    (void)window;
    lha::JobResult result;
    if (!commandLine) {
        result.status = lha::JobStatus::BadCommandLine;
        result.report = "Error: no command line\n";
    } else {
        lha::JobOptions options;
        result = lha::RunArchiveCommand(commandLine, options);
    }
    CopyReport(result.report, output, outputSize);
    return static_cast<int>(result.status);
}
