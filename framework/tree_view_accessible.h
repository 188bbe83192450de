// What a screen reader reads of the tree control's view (framework-internal): a tree whose
// shown rows are the cells of a one-column table, each a tree item named by its label.
#pragma once

#include "framework/tree_types.h"

class QAccessibleInterface;

namespace framework {

class TreeViewWidget;

// Makes the views' interfaces known to the toolkit (once, on the UI thread).
void InstallTreeViewAccessibility();
// The interface of the item's cell, made when first asked; null when the item has no row.
QAccessibleInterface* TreeViewCellInterface(TreeViewWidget* view, HTREEITEM h);
// The view shows another mirror: the cells made so far go.
void ForgetTreeViewCells(TreeViewWidget* view);

} // namespace framework
