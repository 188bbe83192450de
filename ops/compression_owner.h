#pragma once
// What the compression runs need of the window they are started from: the count of running
// runs, the window their boxes and the archiver's windows belong to, and the removal of a
// moved directory's item. The main window is one; the runs are CCompressionRunner's.
#include <atomic>
#include <string>

#include "framework/thread.h"

class CWnd;

class CCompressionOwner {
public:
    virtual ~CCompressionOwner() = default;

    // Runs started and not yet ended: changed under m_lock, which guards nothing else, and
    // read without it. The window does not end while it is above 0.
    CCriticalSection m_lock;
    std::atomic<int> m_runningCompressions{0};

    // The window that owns the runs' message boxes, the archiver's windows and a move's
    // deletion.
    virtual CWnd* CompressionWindow() = 0;
    // After a move: removes the tree item whose directory path (ending with a backslash) is
    // dirPath, with everything below it, wherever the selection is; nothing when the tree
    // holds no such item. Any thread.
    virtual void RemoveItemOfPath(const std::string& dirPath) = 0;
};
