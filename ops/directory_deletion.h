#pragma once
// The recursive deletion as the window runs it, for the 削除 button and a move alike: its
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

// window: the main window, which owns the boxes and the progress of a run on the UI thread.
TreeDeletionResult RunTreeDeletion(CWnd* window, const std::string& dirPath,
                                   CTreeDeleter::FilePolicy* policy = nullptr);
