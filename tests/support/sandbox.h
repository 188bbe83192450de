#pragma once
// Temporary folders that stand in for the settings folder, the runtime folder and the drives.
#include <filesystem>
#include <string>

namespace tarnwell::test {

class Sandbox {
public:
    // Called once per test process before anything else: points XDG_CONFIG_HOME,
    // XDG_RUNTIME_DIR and TARNWELL_DRIVES at fresh temporary folders (drive C only).
    static void InitProcess();
    static void CleanupProcess();

    // The process's temporary top folder.
    static std::filesystem::path Root();
    // Settings folder ($XDG_CONFIG_HOME).
    static std::filesystem::path ConfigDir();
    // A fresh, empty directory below the sandbox, for one test's fixture.
    static std::filesystem::path MakeDir(const std::string& name);
};

// Writes a file of the given size (content: repeated pattern) and makes parent folders.
void WriteFile(const std::filesystem::path& path, std::size_t size, char fill = 'x');

}  // namespace tarnwell::test
