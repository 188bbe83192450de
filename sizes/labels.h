#pragma once
// The labels of the tree's items: a directory's text made from its node (CDirNode::FormatLabel
// is the label itself), and a share of the drive in percent.
#include <cstdint>
#include <string>

#include "framework/tree_types.h"

class CDirNode;

// The tree's texts of a directory's item, made from its node when shown: its name while it
// is scanned, its label once its total is known.
std::string NodeNameText(LPARAM node);
std::string NodeLabelText(LPARAM node);
// Gives item the label of node: a directory's made when shown, a drive's (whose free space
// changes) as it reads now.
void SetLabelText(TVITEMA& item, const CDirNode& node);

// Share of the drive in percent, 0 when the capacity reads 0 (for labels).
double PercentOfDrive(uint64_t bytes, uint64_t capacity);
