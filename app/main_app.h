#pragma once
// The application object: single-instance guard, privilege step, the modal main window, help,
// and the settings file operations the whole program uses.
#include <cstdint>
#include <string>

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

    // The settings file (profile_ops.cpp).
    int GetProfileInt(const std::string& section, const std::string& key, int defaultValue);
    std::string GetProfileString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue);
    bool WriteProfileInt(const std::string& section, const std::string& key, int value);
    bool WriteProfileString(const std::string& section, const std::string& key,
                            const std::string& value);

    // The single-instance guard "hPrevInstance"; null until start-up creates it.
    platform::MutexHandle m_instanceMutex = nullptr;
};

// The one application object.
CMainApp& TheApp();
