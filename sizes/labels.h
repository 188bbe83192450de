#pragma once
// Gauge pictures and the two sort comparisons (the labels themselves: CDirNode::FormatLabel).
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/tree_types.h"

class CDirNode;

// The gauge image of a share of the drive in percent: bucket (p + 5) / 10 of gaugeImage, or
// 0 (image 0 of the list) when that is outside 0..10 or p is not a number.
int GaugeImageFor(const int (&gaugeImage)[11], double percent);

// Sort comparisons over two items' data (CDirNode pointers), in the tree's callback form.
// By name, ascending, ignoring case, as strings of the system code page.
int CompareByName(intptr_t first, intptr_t second, intptr_t unused);
// The same order over two names.
int CompareDirectoryNames(std::string_view a, std::string_view b);
// Larger totals first; never 0.
int CompareBySize(intptr_t first, intptr_t second, intptr_t unused);

// The tree's texts of a directory's item, made from its node when shown: its name while it
// is scanned, its label once its total is known.
std::string NodeNameText(LPARAM node);
std::string NodeLabelText(LPARAM node);
// Gives item the label of node: a directory's made when shown, a drive's (whose free space
// changes) as it reads now.
void SetLabelText(TVITEMA& item, const CDirNode& node);

// Share of the drive in percent, 0 when the capacity reads 0 (for labels).
double PercentOfDrive(uint64_t bytes, uint64_t capacity);
