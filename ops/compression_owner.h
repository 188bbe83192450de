#pragma once
// What the compression runs need of the window they are started from: the count of running
// runs, the archiver library they share, and their threads. The main window is one; the
// operations are in compression_runner.cpp.
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "framework/thread.h"
#include "platform/library.h"
#include "platform/sync.h"

// The Unlha entry of the archiver library.
using UnlhaEntry = int (*)(void* ownerWindow, const char* commandLine, char* output, unsigned long outputSize);

class CCompressionOwner {
public:
    // Runs started and not yet ended: changed under m_lock, which guards nothing else, and
    // read without it. The window does not end while it is above 0.
    CCriticalSection m_lock;
    std::atomic<int> m_runningCompressions{0};
    // The library once it has been loaded, and its entry; shared by overlapping runs.
    platform::ModuleHandle m_archiverModule = nullptr;
    UnlhaEntry m_archiverEntry = nullptr;

    // Counts run as running and starts it on a thread of its own; the count goes down as the
    // thread's last act, however run ends. UI thread only.
    void StartRun(std::function<void()> run);
    // Serves the UI thread until the thread of every run has ended, for the closing window:
    // a run no longer counted may still be ending its thread. UI thread only.
    void WaitForRunThreads();

private:
    // The threads of the runs started, less those already seen ended.
    std::vector<std::unique_ptr<platform::ThreadHandle>> m_runThreads;
};
