// CWinApp: the application object.
#pragma once

#include <string>

#include "framework/win_types.h"

class CWnd;

constexpr UINT ID_HELP = 0xE146;
constexpr UINT HELP_CONTEXT = 0x0001;

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Start-up: runs the program's whole life on the UI thread. Creates the QApplication
    // if none exists, calls InitInstance and then ExitInstance; answers ExitInstance's
    // result. A dialog-based program does its work (the modal main window) inside
    // InitInstance and answers FALSE.
    int Run(int argc = 0, char** argv = nullptr);

    virtual BOOL InitInstance() { return FALSE; }
    virtual int ExitInstance() { return 0; }
    // The help entry: F1 without Shift, Ctrl or Alt (command ID_HELP) ends here with the
    // active dialog's help context (HID_BASE_RESOURCE + its template id), HELP_CONTEXT.
    virtual void WinHelp(uint32_t data, uint32_t command);

    // The three-dimensional control look: the toolkit always has it.
    BOOL Enable3dControls() { return TRUE; }
    BOOL Enable3dControlsStatic() { return TRUE; }

    // The settings file (app_profile.cpp): the application name + ".INI" in the settings
    // folder, read and written with the private-profile rules; every write goes to the file
    // at once.
    int GetProfileInt(const std::string& section, const std::string& key, int defaultValue);
    std::string GetProfileString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue);
    bool WriteProfileInt(const std::string& section, const std::string& key, int value);
    bool WriteProfileString(const std::string& section, const std::string& key,
                            const std::string& value);

    // The application name: the executable's name without extension.
    const std::string& AppName() const { return m_appName; }
    const char* m_pszAppName;
    CWnd* m_pMainWnd = nullptr;

private:
    std::string m_appName;
    CWinApp* m_previousApp = nullptr;   // an application object made for a test steps aside
};

// The one application object, or nullptr.
CWinApp* AfxGetApp();
