// The library's one entry, as the program calls it (UNLHA32.DLL's Unlha).
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include <QApplication>

#include "archiver/archiver_windows.h"
#include "archiver/core/archive_job.h"
#include "archiver/core/messages.h"
#include "archiver/report_text.h"

extern "C" __attribute__((visibility("default"))) int Unlha(void* window, const char* commandLine, char* output, uint32_t outputSize)
{
    lha::JobResult result;
    // Without an application there is nothing to own a window.
    QWidget* owner = window && QCoreApplication::instance() ? static_cast<QWidget*>(window) : nullptr;
    std::optional<WindowedProgress> windows;
    try {
        if (owner)
            windows.emplace(owner);
        if (!commandLine) {
            result.status = lha::JobStatus::BadCommandLine;
            result.report = lha::Text(U"コマンド行がありません\n");
        } else {
            lha::JobOptions options;
            options.progress = windows ? &*windows : nullptr;
            result = lha::RunArchiveCommand(commandLine, options);
        }
    } catch (const std::bad_alloc&) {
        // Nothing may cross the C entry; the temporary archive went with the unwinding.
        result.status = lha::JobStatus::ArchiveError;
        result.report = lha::Text(U"書庫を作成できません: メモリが足りません\n");
    } catch (const std::exception& e) {
        result.status = lha::JobStatus::ArchiveError;
        result.report = lha::Text(U"書庫を作成できません: ") + e.what() + "\n";
    }
    if (windows) {
        windows->Close();
        if (result.status != lha::JobStatus::Ok && result.status != lha::JobStatus::Cancelled)
            windows->ShowFailure(result.report);
    }
    CopyReport(result.report, output, outputSize);
    return static_cast<int>(result.status);
}
