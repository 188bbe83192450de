// The application object's settings file operations over the private-profile functions.
#include <cstdio>

#include "framework/app.h"
#include "platform/profile.h"

// The file path is asked for anew on each call, here and in the methods below, so the object keeps
// nothing about the file.
int CWinApp::GetProfileInt(const std::string& section, const std::string& key, int defaultValue)
{
    return platform::GetPrivateProfileIntA(section, key, defaultValue, platform::SettingsFilePath());
}

std::string CWinApp::GetProfileString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue)
{
    // A 4096-byte buffer: at most 4095 bytes of the value.
    return platform::GetPrivateProfileStringA(section, key, defaultValue,
                                              platform::SettingsFilePath(), 4096);
}

// Numbers are stored as decimal text through WriteProfileString, so both kinds of value take one
// way to the file.
bool CWinApp::WriteProfileInt(const std::string& section, const std::string& key, int value)
{
    // Enough for a 32-bit int: -2147483648 takes 11 characters and the closing zero.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return WriteProfileString(section, key, text);
}

bool CWinApp::WriteProfileString(const std::string& section, const std::string& key,
                                  const std::string& value)
{
    return platform::WritePrivateProfileStringA(section, key, value, platform::SettingsFilePath());
}
