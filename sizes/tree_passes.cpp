#include "sizes/tree_passes.h"

#include <vector>

#include "framework/tree_ctrl.h"
#include "sizes/dir_node.h"
#include "sizes/labels.h"
#include "sizes/view_settings.h"

namespace {

// Visits every item below item in tree order, each before its children. Iterative: a deep
// tree does not run out of stack.
template <typename Visit>
void ForEachBelow(CTreeCtrl& tree, HTREEITEM item, Visit visit)
{
    std::vector<HTREEITEM> stack;
    HTREEITEM c = item ? tree.GetChildItem(item) : tree.GetRootItem();
    while (c) {
        visit(c);
        if (HTREEITEM child = tree.GetChildItem(c)) {
            stack.push_back(c);
            c = child;
            continue;
        }
        c = tree.GetNextSiblingItem(c);
        while (!c && !stack.empty()) {
            c = tree.GetNextSiblingItem(stack.back());
            stack.pop_back();
        }
    }
}

}  // namespace

void RelabelTree(CTreeCtrl& tree, HTREEITEM item)
{
    ForEachBelow(tree, item, [&tree](HTREEITEM c) {
        if (const CDirNode* node = reinterpret_cast<const CDirNode*>(tree.GetItemData(c))) {
            TVITEMA label;
            label.hItem = c;
            SetLabelText(label, *node);
            tree.SetItem(&label);
        }
    });
}

void ResortTree(CTreeCtrl& tree, HTREEITEM item)
{
    ForEachBelow(tree, item, [&tree](HTREEITEM c) {
        // During a scan totals grow without their items being set: compare them all anew.
        tree.ForgetSortOrder(c);
        TVSORTCB sort;
        sort.hParent = c;
        sort.lpfnCompare = GetSortOrder();
        sort.lParam = 0;
        tree.SortChildrenCB(&sort);
    });
}
