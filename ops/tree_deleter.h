#pragma once
// One run of the recursive directory deletion: depth first, in listing order, relative to
// directory descriptors, with one abort state shared by every level of the run.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/listing.h"

class CTreeDeleter {
public:
    enum class Answer { Abort, Retry, Ignore };
    // Shows one failure message with the buttons Abort, Retry and Ignore.
    using AskFn = std::function<Answer(const std::string& text)>;
    // Called now and then while a long run goes on, with the entries removed so far.
    using ProgressFn = std::function<void(uint64_t removed)>;

    explicit CTreeDeleter(AskFn ask, ProgressFn progress = {});

    // Levels that keep their listing open while their subdirectories are emptied.
    static constexpr std::size_t kHeldLevels = 64;

    // dirPath: a program directory path ending with a backslash. True when the run ended
    // because the user chose Abort.
    bool Run(const std::string& dirPath);

    uint64_t Removed() const { return m_removed; }
    // During the run: the directory being emptied, ending with a backslash.
    const std::string& CurrentPath() const { return m_path; }

    static std::string FileMessage(std::string_view filePath);
    static std::string DirectoryMessage(std::string_view dirName);

private:
    // One directory being emptied. The outer levels keep their listing open and read it as
    // they go; deeper ones read their entries at once and let their descriptor go while a
    // subdirectory is emptied, to be opened again by their identity afterwards, so depth
    // costs no descriptor per level.
    struct ListedEntry {
        std::string name;
        uint32_t attributes, linkCount;
        uint64_t device, inode;
    };
    struct Level {
        platform::DirectoryListing listing;
        std::size_t pathLength = 0;  // m_path up to this directory's final backslash
        bool readAhead = false;      // entries below, the listing may be closed between them
        std::vector<ListedEntry> entries;
        std::size_t nextEntry = 0;
        platform::DirIdentity identity;  // known once the listing has been let go
    };

    // The run's directory as the first level; false when it is not to be emptied.
    bool OpenRunDirectory(const std::string& dirName);
    // Opens the directory a subdirectory entry of the innermost level names, as a new level.
    bool EnterSubdirectory(std::string_view name);
    // The innermost level is done: its directory is removed from the level above.
    void LeaveLevel();
    bool NextEntry(Level& level, ListedEntry& entry);
    void ReadAhead(Level& level);
    // The level at `index` has its listing open again, or false when its directory is gone.
    bool Reopen(std::size_t index);
    // After EMFILE: fewer levels keep a descriptor. False when none could be given back.
    bool GiveBackDescriptors(std::size_t keepOpen);
    void DeleteFileEntry(platform::DirectoryListing& dir, const ListedEntry& entry);
    // Retries remove until it works (counted as removed) or the user, shown message(), says
    // Abort or Ignore. The message is made only when a try has failed.
    template <class Remove, class Message>
    void RemoveWithRetry(const Remove& remove, const Message& message);
    void CountRemoved();

    AskFn m_ask;
    ProgressFn m_progress;
    bool m_aborted = false;
    uint64_t m_removed = 0;
    // The path of the innermost directory being emptied, ending with a backslash.
    std::string m_path;
    std::deque<Level> m_levels;
    std::size_t m_heldLevels;
    std::chrono::steady_clock::time_point m_lastProgress;
};
