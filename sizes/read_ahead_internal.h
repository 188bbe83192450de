#pragma once
// Test seams of the read-ahead.
#include "sizes/read_ahead.h"

// The helpers of every new scan; a negative number brings back the default.
void SetReadAheadHelpersForTest(int helpers);
// Directory descriptors the scans may hold: with none, each scan gives its own up at once; a
// negative number brings back the default from the descriptor limit.
void SetScanDescriptorBudgetForTest(long budget);
