// Worker threads (CWinThread) and critical sections.
#pragma once

#include <memory>

#include "framework/win_types.h"
#include "platform/sync.h"

class CWinThread {
public:
    CWinThread();
    virtual ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Starts the thread: InitInstance; if it answers TRUE, Run (whose base just calls
    // ExitInstance), else ExitInstance. When m_bAutoDelete is TRUE the object deletes
    // itself on its own thread after that.
    // FALSE if the thread could not be started.
    BOOL CreateThread(DWORD createFlags = 0, UINT stackSize = 0);

    // The thread's start hook; answering FALSE ends the thread (through ExitInstance).
    virtual BOOL InitInstance() { return FALSE; }
    // The thread's work loop when InitInstance answered TRUE; its result is the exit code.
    virtual int Run() { return ExitInstance(); }
    // The exit hook: its result is the exit code.
    virtual int ExitInstance() { return 0; }

    BOOL m_bAutoDelete = TRUE;

private:
    void ThreadMain();
};

// CCriticalSection over the platform's critical section.
class CCriticalSection {
public:
    BOOL Lock() { m_section.Lock(); return TRUE; }
    BOOL Unlock() { m_section.Unlock(); return TRUE; }

private:
    platform::CriticalSection m_section;
};
