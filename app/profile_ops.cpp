// The settings file: the application name + ".INI" in the settings folder, read and written
// with the private-profile rules; every write goes to the file at once.
#include <cstdio>

#include "app/main_app.h"
#include "platform/profile.h"

int CMainApp::GetProfileInt(const std::string& section, const std::string& key, int defaultValue)
{
    return platform::GetPrivateProfileIntA(section, key, defaultValue, platform::SettingsFilePath());
}

std::string CMainApp::GetProfileString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue)
{
    // A 4096-byte buffer: at most 4095 bytes of the value.
    return platform::GetPrivateProfileStringA(section, key, defaultValue,
                                              platform::SettingsFilePath(), 4096);
}

bool CMainApp::WriteProfileInt(const std::string& section, const std::string& key, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return WriteProfileString(section, key, text);
}

bool CMainApp::WriteProfileString(const std::string& section, const std::string& key,
                                  const std::string& value)
{
    return platform::WritePrivateProfileStringA(section, key, value, platform::SettingsFilePath());
}
