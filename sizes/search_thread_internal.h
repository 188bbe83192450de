#pragma once
// Test seams of the scanner.
#include <string>

#include "sizes/search_thread.h"

// Called at the start of every directory's scan, on the scanner's thread; nullptr: none.
using ScanDirectoryHook = void (*)(CSearchThread& scanner, const std::string& path);
void SetScanDirectoryHookForTest(ScanDirectoryHook hook);
