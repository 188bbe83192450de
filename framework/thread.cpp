#include "framework/thread.h"

#include "platform/sync.h"

CWinThread::CWinThread() = default;
CWinThread::~CWinThread() = default;

BOOL CWinThread::CreateThread(DWORD createFlags, UINT stackSize)
{
    (void)createFlags;
    (void)stackSize;
    std::unique_ptr<platform::ThreadHandle> handle = platform::CreateThread([this] { ThreadMain(); });
    if (!handle)
        return FALSE;
    handle->Detach();
    return TRUE;
}

void CWinThread::ThreadMain()
{
    if (InitInstance())
        Run();
    else
        ExitInstance();
    // The object ends with its thread, as the framework's thread objects do.
    if (m_bAutoDelete)
        delete this;
}
