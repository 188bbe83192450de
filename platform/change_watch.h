#pragma once
// Change notifications on a whole drive (FindFirstChangeNotificationA and friends).
//
// A watch answers, without blocking, whether a name or a size changed anywhere below its root
// since it was last re-armed. As a normal user it holds one inotify watch per directory; the
// directories are added as the scanner opens them (NoteDirectoryOpened, watch first, then
// list), and new directories are added as they appear. When the kernel's watches run out the
// watch falls back to polling free space and the top directories' times (approximate). As
// root, on a drive whose root is the root of its filesystem, one fanotify filesystem mark does
// it all.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sync.h"

namespace platform {

constexpr uint32_t FILE_NOTIFY_CHANGE_FILE_NAME = 0x1, FILE_NOTIFY_CHANGE_DIR_NAME = 0x2,
                   FILE_NOTIFY_CHANGE_SIZE = 0x8;

class ChangeWatch : public Waitable {
public:
    enum class Mode { Failed, Inotify, Polling, Fanotify };

    ~ChangeWatch() override;
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    // False for a watch whose set-up failed: every wait on it fails.
    bool IsValid() const override;
    // Reads what the kernel has queued (never blocks) and answers whether a change was seen.
    bool IsSignaled() const override;

    Mode GetMode() const;
    // True when the watch only polls (watches ran out): renames may go unseen.
    bool IsApproximate() const { return GetMode() == Mode::Polling; }
    // Directories watched (inotify mode), for the benchmark.
    std::size_t WatchedDirectoryCount() const;

    struct Impl;

private:
    friend ChangeWatch* FindFirstChangeNotificationA(std::string_view, bool, uint32_t);
    friend bool FindNextChangeNotification(ChangeWatch*);
    friend void RebuildChangeWatchForTest(ChangeWatch*);
    friend std::vector<std::string> WatchedPathsForTest(ChangeWatch*);
    explicit ChangeWatch(Impl* impl);
    Impl* m_impl;
};

using ChangeHandle = ChangeWatch*;

// A program path ("C:\" or "C:\WORK\"). Never null: a watch that could not be set up is
// returned too and reports itself invalid (the failure value). Close it either way.
ChangeHandle FindFirstChangeNotificationA(std::string_view programPath, bool watchSubtree,
                                          uint32_t filter);
// Re-arms: the watch is not signalled until the next change. False on a failed handle.
bool FindNextChangeNotification(ChangeHandle handle);
// Closes any handle FindFirstChangeNotificationA returned; null is ignored.
bool FindCloseChangeNotification(ChangeHandle handle);

// What NoteDirectoryOpened answers for a directory no watch covers.
constexpr uint64_t kNoWatchRef = ~uint64_t(0);

// Called by whoever lists a directory below a drive, right after opening it and before reading
// it (the scanner, once per directory). Cheap when no subtree watch covers the path. dirFd is
// the open directory, programDirPath its program path ending with a backslash, inode its inode
// number as its parent's listing gave it (zero when not known: it is looked up), parent what this call
// answered for the parent directory: the watch then keeps only the directory's inode beside
// its parent's record, not its path. Answers the directory's reference for its subdirectories.
uint64_t NoteDirectoryOpened(int dirFd, std::string_view programDirPath, uint64_t inode = 0,
                             uint64_t parent = kNoWatchRef);

}  // namespace platform
