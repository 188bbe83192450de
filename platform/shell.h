#pragma once
// Opening documents with the desktop's default program, and the current directory.
#include <string>

namespace platform {

// ShellExecuteA "open": a program path or one relative to the current directory. False, and
// nothing started, when the file does not exist.
bool ShellOpen(const std::string& relativeOrProgramPath);

// GetCurrentDirectoryA: the program form of the current directory without final backslash
// ("C:\WORK"; a drive root stays "C:\"); "" if under no drive.
std::string GetCurrentDirectoryA();

}  // namespace platform
