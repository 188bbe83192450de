#pragma once
// The recursive deletion as a window runs it, for the 削除 button and a move alike: its
// failure messages, the progress of a long run on the UI thread, and one word afterwards
// about directories that moved away while it went on.
#include <cstdint>
#include <string>

#include "ops/tree_deleter.h"

class CWnd;

struct TreeDeletionResult {
    bool aborted = false;
    uint64_t kept = 0;  // entries the policy kept
};

class CDirectoryDeletion {
public:
    // window: owns the boxes and, on the UI thread, the progress of a long run.
    explicit CDirectoryDeletion(CWnd* window) : m_window(window) {}

    // The 削除 button's command: asks once, then deletes dirPath with everything below it.
    // True when the user confirmed and did not abort: the directory's item is to go.
    bool ConfirmAndDelete(const std::string& dirPath);
    // True when the run ended because the user chose Abort. Asks nothing first. dirPath is a
    // tree item's: its names are taken exactly as they were listed.
    bool DeleteDirectoryTree(const std::string& dirPath);
    // The same run; policy, when given, decides which files may go.
    TreeDeletionResult Run(const std::string& dirPath, CTreeDeleter::FilePolicy* policy = nullptr,
                           platform::NameMatch match = platform::NameMatch::IgnoringCase);

private:
    CWnd* m_window;
};
