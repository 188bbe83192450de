#pragma once
// The three process-wide settings of the labels and the sort: each one word, written by the
// UI thread and read whole by scanners.
#include <cstdint>

constexpr int kDisplayKilobytes = 1, kDisplayMegabytes = 2, kDisplayPercent = 3;

int GetDisplayMode();
void SetDisplayMode(int mode);

// 0, 1 or 2: the word set of the drive labels.
int GetRootFormat();
void SetRootFormat(int format);

// The comparison that orders sibling items, over the items' data (CDirNode pointers) in the
// tree's callback form; the third argument is always 0.
using SortOrder = int (*)(intptr_t first, intptr_t second, intptr_t unused);
SortOrder GetSortOrder();
void SetSortOrder(SortOrder order);
