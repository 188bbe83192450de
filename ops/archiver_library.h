#pragma once
// UNLHA32.DLL as the compression runs share it: loaded by the first run that finds it and kept
// from then on (a failed load is tried again at the next run), its entry Unlha looked up again
// at every run.
#include "platform/library.h"
#include "platform/sync.h"

// The Unlha entry of the archiver library.
using UnlhaEntry = int (*)(void* ownerWindow, const char* commandLine, char* output, unsigned long outputSize);

class CArchiverLibrary {
public:
    // The library (null while it cannot be found) and its entry (null in a library too old
    // to have one). Any thread; overlapping runs share one load.
    struct Loaded {
        platform::ModuleHandle module = nullptr;
        UnlhaEntry entry = nullptr;
    };
    Loaded Load();

    // What the last load left: the library and its entry.
    platform::ModuleHandle Module();
    UnlhaEntry Entry();

private:
    platform::CriticalSection m_lock;   // the two below, for overlapping runs
    platform::ModuleHandle m_archiverModule = nullptr;
    UnlhaEntry m_archiverEntry = nullptr;
};
