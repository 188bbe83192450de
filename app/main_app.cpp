#include "app/main_app.h"

#include <cstdio>
#include <string>

#include "framework/message_box.h"
#include "mainwnd/main_dialog.h"
#include "platform/privilege.h"
#include "platform/shell.h"
#include "sizes/drive_info.h"

namespace {

constexpr const char* kGuardName = "hPrevInstance";

// A plain system box: no owner, no caption of ours.
void ShowPrivilegeError(const char* format, int code)
{
    char text[64];
    std::snprintf(text, sizeof text, format, code);
    MessageBoxA(nullptr, text, "", MB_OK);
}

}  // namespace

CMainApp theApp;

CMainApp& TheApp() { return theApp; }

CMainApp::CMainApp() = default;

BOOL CMainApp::InitInstance()
{
    // Another copy runs: end silently.
    if (platform::MutexHandle other = platform::OpenMutexA(kGuardName)) {
        platform::CloseHandle(other);
        return FALSE;
    }

    // Two copies started at the same moment both pass the check above; only one gets the guard.
    m_instanceMutex = platform::CreateMutexA(kGuardName);
    if (!m_instanceMutex) {
        if (platform::MutexHandle other = platform::OpenMutexA(kGuardName)) {
            platform::CloseHandle(other);
            return FALSE;
        }
    }

    // The right to read every directory, where the process may have it.
    int error = 0;
    switch (platform::EnableReadSearchPrivilege(error)) {
    case platform::PrivilegeResult::OpenTokenFailed:
        ShowPrivilegeError("OpenProcessToken Error #%d", error);
        break;
    case platform::PrivilegeResult::AdjustFailed:
        ShowPrivilegeError("AdjustTokenPrivileges Error #%d", error);
        break;
    case platform::PrivilegeResult::Ok:
        break;
    }

    Enable3dControls();

    // The main window, run modally, then destroyed; its result is not used.
    {
        CMainDialog dialog;
        m_pMainWnd = &dialog;
        dialog.DoModal();
        m_pMainWnd = nullptr;
    }

    // The program has run its course: no message loop follows.
    return FALSE;
}

int CMainApp::ExitInstance()
{
    FreeDriveTable();
    if (m_instanceMutex) {
        platform::ReleaseMutex(m_instanceMutex);
        platform::CloseHandle(m_instanceMutex);
        m_instanceMutex = nullptr;
    }
    return CWinApp::ExitInstance();
}

void CMainApp::WinHelp(uint32_t data, uint32_t command) { ShowHelp(data, command); }

void CMainApp::ShowHelp(uint32_t, uint32_t)
{
    // Relative to the current directory; a missing document shows nothing.
    platform::ShellOpen("help\\index.htm");
}
