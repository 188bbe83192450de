#include "platform/profile.h"
namespace platform {
int GetPrivateProfileIntA(std::string_view, std::string_view, int d, const std::string&) { return d; }
std::string GetPrivateProfileStringA(std::string_view, std::string_view, std::string_view d, const std::string&, std::size_t) { return std::string(d); }
bool WritePrivateProfileStringA(std::string_view, std::string_view, std::string_view, const std::string&) { return false; }
std::string ApplicationName() { return "tarnwell"; }
void SetApplicationNameForTest(const std::string&) {}
std::string SettingsFolder() { return {}; }
std::string SettingsFilePath() { return {}; }
}  // namespace platform
