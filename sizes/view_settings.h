#pragma once
// The three process-wide settings of the labels and the sort: each one word, written by the
// UI thread and read whole by scanners.
#include <cstdint>

// What the labels show: kilobytes, megabytes (the default) or the share of the drive.
enum class DisplayMode : int { Kilobytes = 1, Megabytes = 2, Percent = 3 };

DisplayMode GetDisplayMode();
void SetDisplayMode(DisplayMode mode);

// Which of the three word sets the drive labels use, numbered from zero as the settings file
// keeps it.
int GetRootFormat();
void SetRootFormat(int format);

// The comparison that orders sibling items, over the items' data (CDirNode pointers) in the
// tree's callback form; the third argument is always 0.
using SortOrder = int (*)(intptr_t first, intptr_t second, intptr_t unused);
SortOrder GetSortOrder();
void SetSortOrder(SortOrder order);
