#include "platform/drives.h"
namespace platform {
uint32_t GetLogicalDrives() { return 0; }
unsigned GetDriveTypeA(std::string_view) { return DRIVE_NO_ROOT_DIR; }
std::optional<std::string> ToNativePath(std::string_view) { return std::nullopt; }
std::string ToProgramPath(std::string_view) { return {}; }
std::string NativeRoot(char) { return {}; }
std::string NativeNameToProgram(std::string_view n) { return std::string(n); }
std::string ProgramNameToNative(std::string_view n) { return std::string(n); }
struct NullTable : MountTableSource { std::string ReadMountInfo() override { return {}; } bool IsRemovableDevice(const std::string&, std::string&) override { return false; } bool CanEnter(const std::string&) override { return false; } };
MountTableSource& SystemMountTable() { static NullTable t; return t; }
void ConfigureDrivesFromSpec(std::string_view) {}
void ConfigureDrivesFromMountTable(MountTableSource&) {}
void ResetDrivesForTest() {}
char ConnectDrive(const std::string&) { return 0; }
std::vector<NetworkMount> UnletteredNetworkMounts() { return {}; }
}  // namespace platform
