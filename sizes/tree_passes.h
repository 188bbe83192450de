#pragma once
// The whole-tree passes of the view and sort commands.
#include "framework/tree_types.h"

class CTreeCtrl;

// Relabels every item below item (the whole tree for null), parents before their children.
void RelabelTree(CTreeCtrl& tree, HTREEITEM item);
// Re-sorts the children of every item below item with the current sort order; the top level
// itself is never sorted.
void ResortTree(CTreeCtrl& tree, HTREEITEM item);
