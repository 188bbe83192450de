#pragma once
// Test seams of the read-ahead.
#include "sizes/read_ahead.h"

// The helpers of every new scan (-1: the default again).
void SetReadAheadHelpersForTest(int helpers);
// Directory descriptors the scans may hold (0: each gives its own up at once; -1: the default
// from the descriptor limit).
void SetScanDescriptorBudgetForTest(long budget);
