#pragma once
// One run of the recursive directory deletion: depth first, in listing order, relative to
// directory descriptors, with one abort state shared by every level of the run.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {
class DirectoryListing;
}

class CTreeDeleter {
public:
    enum class Answer { Abort, Retry, Ignore };
    // Shows one failure message with the buttons Abort, Retry and Ignore.
    using AskFn = std::function<Answer(const std::string& text)>;
    // Called now and then while a long run goes on, with the entries removed so far.
    using ProgressFn = std::function<void(uint64_t removed)>;

    explicit CTreeDeleter(AskFn ask, ProgressFn progress = {});

    // dirPath: a program directory path ending with a backslash. True when the run ended
    // because the user chose Abort.
    bool Run(const std::string& dirPath);

    uint64_t Removed() const { return m_removed; }
    // During the run: the directory being emptied, ending with a backslash.
    const std::string& CurrentPath() const { return m_path; }

    static std::string FileMessage(std::string_view filePath);
    static std::string DirectoryMessage(std::string_view dirName);

private:
    void EmptyDirectory(platform::DirectoryListing& dir);
    void DeleteFileEntry(platform::DirectoryListing& dir, std::string_view name,
                         uint32_t attributes, uint32_t linkCount);
    void DeleteSubdirectory(platform::DirectoryListing& parent, std::string_view name);
    // Retries removeDir until it works or the user says Abort or Ignore.
    void RemoveWithRetry(const std::function<bool()>& removeDir, std::string_view dirName);
    void CountRemoved();

    AskFn m_ask;
    ProgressFn m_progress;
    bool m_aborted = false;
    uint64_t m_removed = 0;
    // The path of the directory being emptied, ending with a backslash; grows and shrinks
    // with the recursion so the hot path builds no strings.
    std::string m_path;
    std::chrono::steady_clock::time_point m_lastProgress;
};
