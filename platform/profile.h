#pragma once
// Private-profile (INI) files with the Win32 reading rules; every write replaces the file
// atomically, and removes the temporaries that writes killed half-way left beside it.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Leading blanks, optional sign, digits; no digits -> 0; missing key -> defaultValue.
int GetPrivateProfileIntA(std::string_view section, std::string_view key, int defaultValue,
                          const std::string& file);
// At most bufferSize-1 bytes; missing key -> defaultValue (also cut to the buffer).
std::string GetPrivateProfileStringA(std::string_view section, std::string_view key,
                                     std::string_view defaultValue, const std::string& file,
                                     std::size_t bufferSize = 4096);
// Replaces the key's line in place, a new key goes to the end of its section, a new section to
// the end of the file; other lines are kept byte for byte. False if the file cannot be written
// (the old file then stays as it was).
bool WritePrivateProfileStringA(std::string_view section, std::string_view key,
                                std::string_view value, const std::string& file);

// The executable's file name without extension.
std::string ApplicationName();
// $XDG_CONFIG_HOME, else ~/.config.
std::string SettingsFolder();
// SettingsFolder() + "/" + ApplicationName() + ".INI"
std::string SettingsFilePath();

}  // namespace platform
