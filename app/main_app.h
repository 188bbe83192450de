#pragma once
// The application object: single-instance guard, privilege step, the modal main window and help;
// the settings file operations the whole program uses are those of CWinApp.
#include <cstdint>

#include "framework/app.h"
#include "platform/instance_guard.h"

class CMainApp : public CWinApp {
public:
    CMainApp();

    // Start-up (main_app.cpp): runs the whole program and answers FALSE.
    BOOL InitInstance() override;
    // Exit (main_app.cpp): frees the drive table and releases the guard.
    int ExitInstance() override;
    // The framework's help entry (F1) ends in ShowHelp.
    void WinHelp(uint32_t data, uint32_t command) override;

    // Opens "help\index.htm" relative to the current directory; both arguments are ignored.
    void ShowHelp(uint32_t data, uint32_t command);

    // The single-instance guard "hPrevInstance"; null until start-up creates it.
    platform::MutexHandle m_instanceMutex = nullptr;
};

// The one application object.
CMainApp& TheApp();
