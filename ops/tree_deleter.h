#pragma once
// One run of the recursive directory deletion: depth first, in listing order, relative to
// directory descriptors, with one abort state shared by every level of the run. It never
// follows a directory that moved away from its place in the tree while the run went on.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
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

    // Decides which entries other than directories may go; without one, every entry goes.
    // Asked on every try, just before the entry would be deleted.
    class FilePolicy {
    public:
        virtual ~FilePolicy() = default;
        // name: the entry in dir; relativePath: its path below the run's directory
        // ("SUB\a.txt"). False keeps the entry, without a question.
        virtual bool MayDelete(const platform::DirectoryListing& dir, std::string_view name,
                               std::string_view relativePath) = 0;
        // The deletion has just made the entry writable, as it does with read-only files.
        virtual void MadeWritable(const platform::DirectoryListing& dir, std::string_view name,
                                  std::string_view relativePath) = 0;
    };

    explicit CTreeDeleter(AskFn ask, ProgressFn progress = {}, FilePolicy* policy = nullptr);

    // Levels that keep their listing open while their subdirectories are emptied.
    static constexpr std::size_t kHeldLevels = 64;
    // Entries removed between two looks at whether the directories are still in their place.
    static constexpr uint64_t kPlaceCheckStride = 64;

    // dirPath: a program directory path ending with a backslash; match Exact when its names
    // are as they were listed (a tree item's), so that a directory gone since is not taken
    // for one whose name differs only in case. True when the run ended because the user
    // chose Abort.
    bool Run(const std::string& dirPath, platform::NameMatch match = platform::NameMatch::IgnoringCase);

    uint64_t Removed() const { return m_removed; }
    // Entries the policy kept, and directories that stayed holding entries nobody saw
    // (come after they were listed): each counted once.
    uint64_t Kept() const { return m_kept; }
    // The directories of the run that moved away from their place while it went on, by the
    // paths they had; none of them was followed.
    const std::vector<std::string>& MovedAway() const { return m_movedAway; }
    // During the run: the directory being emptied, ending with a backslash.
    const std::string& CurrentPath() const { return m_path; }

    static std::string FileMessage(std::string_view filePath);
    static std::string DirectoryMessage(std::string_view dirName);
    // What the user is told once after a run in which directories moved away.
    static std::string MovedAwayMessage(const std::vector<std::string>& dirPaths);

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
        platform::DirIdentity identity;  // taken when opened; all 0 when it could not be told
        uint64_t keptBefore = 0, ignoredBefore = 0;  // the run's counts when it was entered
    };
    enum class Attempt { Removed, Kept, Failed };
    static constexpr std::size_t kNoLevel = std::numeric_limits<std::size_t>::max();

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
    void DeleteFileEntry(Level& level, const ListedEntry& entry);
    // Retries remove until it works (counted as removed), keeps the entry, or the user, shown
    // message(), says Abort or Ignore. The message is made only when a try has failed.
    template <class Remove, class Message>
    void RemoveWithRetry(const Remove& remove, const Message& message);
    // A directory whose removal failed stays without a question, under a policy, when the
    // policy kept entries in it, or when entries that came after its listing fill it. The
    // counts are the run's when the directory was entered.
    bool KeptForItsEntries(uint64_t keptBefore, uint64_t ignoredBefore);
    void CountRemoved();

    // Whether the directories of the levels up to `index` are still where they were: each
    // is its parent's entry of that name. When one is not, the levels from it on are marked
    // to be left (m_movedLevel). entered: the level at index was opened through its parent
    // just now.
    bool InPlace(std::size_t index, bool entered = false);
    // The level at `index` is its parent's entry of its name.
    bool LinkInPlace(std::size_t index);
    // Whether the run's directory is still the one at its path.
    bool RunDirectoryInPlace();
    // Everything the user may have done meanwhile: looked at after every question.
    bool InPlaceAfterQuestion();
    void MarkMoved(std::size_t index);
    // Lets the levels of a directory that moved go, without deleting anything more there.
    void LeaveMovedLevels();
    std::string_view NameOf(std::size_t index) const;

    AskFn m_ask;
    ProgressFn m_progress;
    FilePolicy* m_policy;
    bool m_aborted = false;
    uint64_t m_removed = 0, m_kept = 0, m_ignored = 0;
    // The path of the innermost directory being emptied, ending with a backslash.
    std::string m_path;
    std::size_t m_runPathLength = 0;
    std::string m_relative;  // reused for the policy's relative paths
    std::deque<Level> m_levels;
    std::size_t m_heldLevels;
    platform::DirIdentity m_runIdentity;
    platform::NameMatch m_match = platform::NameMatch::IgnoringCase;
    bool m_runMoved = false;
    std::size_t m_movedLevel = kNoLevel;
    std::vector<std::string> m_movedAway;
    // Entries removed since the levels were last looked at, and how many levels were.
    uint64_t m_sinceCheck = 0;
    std::size_t m_verified = 0;
    std::chrono::steady_clock::time_point m_lastProgress;
};
