// The tree control: handles, sorting, notifications and the view, also under a worker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QAccessible>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cmath>
#include <thread>
#include <unordered_map>

#include "framework/tree_ctrl.h"
#include "framework/tree_model.h"
#include "framework/tree_view_widget.h"
#include "framework/ui_thread.h"
#include "tests/framework/test_dialogs.h"

using namespace fwtest;

namespace {

// Atomic because the worker and the UI thread both sort. Shared by the tests, so one that measures
// it must reset it first.
std::atomic<long> g_comparisons{0};

// Compares instead of subtracting, since the difference of two LPARAMs may not fit an int. A
// non-zero sortParam reverses the order: 1 and 2 give -1, or 1 when reversed.
int CompareByData(LPARAM a, LPARAM b, LPARAM sortParam)
{
    ++g_comparisons;
    int result = a < b ? -1 : (a > b ? 1 : 0);
    return sortParam ? -result : result;
}

// Inserts through the structure as a Win32 caller would. TVIF_CHILDREN is in the mask, so
// cChildren = 1 announces children before there are any. A failed insertion gives an empty handle.
HTREEITEM Add(CTreeCtrl& tree, HTREEITEM parent, const std::string& text, LPARAM data,
              int cChildren = 0, HTREEITEM after = TVI_LAST)
{
    TVINSERTSTRUCTA ins;
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = text;
    ins.item.lParam = data;
    ins.item.cChildren = cChildren;
    return tree.InsertItem(&ins);
}

// Reads the children one call at a time, so the list is a consistent picture provided no other
// thread changes the tree meanwhile. The tests call it once their workers are joined.
std::vector<LPARAM> ChildData(CTreeCtrl& tree, HTREEITEM parent)
{
    std::vector<LPARAM> data;
    for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c))
        data.push_back(static_cast<LPARAM>(tree.GetItemData(c)));
    return data;
}

class TreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTestTemplate();
        ASSERT_TRUE(dlg.Create());
        view = dynamic_cast<framework::TreeViewWidget*>(dlg.m_tree.Widget());
        ASSERT_NE(view, nullptr);
        model = view->Model();
        ASSERT_NE(model, nullptr);
    }
    void TearDown() override
    {
        dlg.m_tree.DeleteAllItems();
        dlg.DestroyWindow();
    }
    QModelIndex IndexOf(HTREEITEM h)
    {
        dlg.m_tree.SyncView();
        return model->IndexOf(h);
    }
    // The shown row of h, right of its indentation (the view brought up to date first).
    QRect RowRect(HTREEITEM h)
    {
        dlg.m_tree.SyncView();
        return view->RowRect(h);
    }
    void SendMouse(QEvent::Type type, Qt::MouseButton button, HTREEITEM h)
    {
        SendMouseAt(type, button, RowRect(h).center());
    }
    // The width the style lays out an item view's picture and label in, as the toolkit's
    // item views size them.
    int LabelWidth(HTREEITEM h)
    {
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.font = view->font();   // what the view paints with
        option.decorationSize = view->IconSize();
        option.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
        option.text = QString::fromStdString(dlg.m_tree.GetItemText(h));
        return view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), view).width();
    }
    // The keys go to the tree, as when the user has clicked into it.
    void FocusTheTree()
    {
        dlg.Widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.Widget()));
        view->setFocus();
        ASSERT_TRUE(view->hasFocus());
    }
    void SendMouseAt(QEvent::Type type, Qt::MouseButton button, QPoint pos)
    {
        QMouseEvent event(type, pos, view->viewport()->mapToGlobal(pos), button, button, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }

    TestDialog dlg;
    framework::TreeViewWidget* view = nullptr;
    TreeModel* model = nullptr;
};

// Two threads change one child list at once: the worker sorts and inserts while the UI thread
// relabels and sorts. No item may be lost or left out of order, and the view must agree in the
// end.
TEST_F(TreeTest, WorkerInsertsTenThousandWhileUiSortsAndRelabels)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM parent = Add(tree, TVI_ROOT, "C:", 0, 1);
    constexpr int kItems = 10000;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        HTREEITEM previous;
        for (int i = 0; i < kItems; ++i) {
            // As the scanner does: sort what is there, insert after the previous child.
            TVSORTCB sort{parent, CompareByData, 0};
            tree.SortChildrenCB(&sort);
            // 7919 has no factor in common with 10000, so the keys are 0 to 9999 in mixed order,
            // each once: 0, 7919, 5838 and so on.
            LPARAM key = static_cast<LPARAM>((i * 7919) % kItems);
            // The first insertion has no previous child and goes to the end. Later ones go after
            // the newest child, wherever the sorts have moved it.
            previous = Add(tree, parent, "d" + std::to_string(key), key, 0, previous ? previous : TVI_LAST);
            ASSERT_TRUE(previous);
        }
        TVSORTCB sort{parent, CompareByData, 0};
        // The sort in the loop comes before each insertion, so the last child still has to be put
        // in its place.
        tree.SortChildrenCB(&sort);
        done = true;
    });
    int rounds = 0;
    while (!done) {
        // The UI thread meanwhile relabels what exists and sorts too.
        for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c))
            tree.SetItemText(c, "x" + std::to_string(tree.GetItemData(c)));
        // The same order as the worker's, so the two threads' sorts do not undo each other.
        TVSORTCB sort{parent, CompareByData, 0};
        tree.SortChildrenCB(&sort);
        ProcessUiEvents(5);
        ++rounds;
    }
    worker.join();
    tree.SyncView();
    // Shows that the UI thread worked at least one round before the worker was done; without an
    // overlap the test would prove little.
    EXPECT_GT(rounds, 0);
    // The children plus the drive item itself.
    EXPECT_EQ(tree.GetCount(), static_cast<UINT>(kItems + 1));
    std::vector<LPARAM> data = ChildData(tree, parent);
    ASSERT_EQ(data.size(), static_cast<std::size_t>(kItems));
    EXPECT_TRUE(std::is_sorted(data.begin(), data.end()));
    EXPECT_TRUE(tree.ViewMatchesStore());
    QModelIndex parentIndex = model->IndexOf(parent);
    ASSERT_EQ(model->rowCount(parentIndex), kItems);
    // The keys are exactly 0 to 9999, so after sorting an item's data equals its row. First,
    // second, middle and last rows are sampled.
    for (int row : {0, 1, kItems / 2, kItems - 1}) {
        HTREEITEM h = model->HandleOf(model->index(row, 0, parentIndex));
        EXPECT_EQ(tree.GetItemData(h), static_cast<DWORD_PTR>(row));
        EXPECT_EQ(model->data(model->index(row, 0, parentIndex), Qt::DisplayRole).toString().toStdString(),
                  tree.GetItemText(h));
    }
}

// Counts comparisons to show that a sort of an almost sorted list just places the new child,
// instead of sorting the whole list again on each insertion.
TEST_F(TreeTest, OnlyTheNewestChildIsPlacedWhenTheRestIsSorted)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM parent = Add(tree, TVI_ROOT, "C:", 0, 1);
    constexpr int kItems = 4000;
    // Earlier tests may have raised the shared counter.
    g_comparisons = 0;
    HTREEITEM previous;
    for (int i = 0; i < kItems; ++i) {
        TVSORTCB sort{parent, CompareByData, 0};
        tree.SortChildrenCB(&sort);
        LPARAM key = static_cast<LPARAM>((i * 7919) % kItems);
        previous = Add(tree, parent, "d", key, 0, previous ? previous : TVI_LAST);
    }
    TVSORTCB sort{parent, CompareByData, 0};
    tree.SortChildrenCB(&sort);
    std::vector<LPARAM> data = ChildData(tree, parent);
    EXPECT_TRUE(std::is_sorted(data.begin(), data.end()));
    // n sorts of up to n items: a full sort each time would cost about n * n log n / 2.
    double bound = 4.0 * kItems * std::log2(kItems);
    // For 4000 items the bound is 4 * 4000 * 12, about 191,000 comparisons. Full sorts on each
    // insertion would take around 96 million, so the two cannot be confused.
    EXPECT_LT(static_cast<double>(g_comparisons.load()), bound);

    // A different order (or a changed item) is honoured: a reversed sort sorts fully.
    TVSORTCB reverse{parent, CompareByData, 1};
    tree.SortChildrenCB(&reverse);
    // Read from the back, the data must now rise, which means the children are in descending
    // order.
    data = ChildData(tree, parent);
    EXPECT_TRUE(std::is_sorted(data.rbegin(), data.rend()));
    // Walks to the end of the descending list, where the item with data 0 stands.
    HTREEITEM last = tree.GetChildItem(parent);
    while (HTREEITEM next = tree.GetNextSiblingItem(last))
        last = next;
    tree.SetItemData(last, 99999);   // was the smallest, now the largest
    // Same comparison and same parameter as the sort before. If the data change did not cancel
    // what is known about the order, this sort could be skipped and 99999 would stay last.
    tree.SortChildrenCB(&reverse);
    EXPECT_EQ(tree.GetItemData(tree.GetChildItem(parent)), 99999u);
}

// A handle can outlive its item, for example in a worker, so calls with a dead one must fail
// quietly and leave the tree as it is.
TEST_F(TreeTest, DeadHandlesAreHarmlessNoOps)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM drive = Add(tree, TVI_ROOT, "C:", 1, 1);
    HTREEITEM dir = Add(tree, drive, "DIR", 2, 1);
    HTREEITEM sub = Add(tree, dir, "SUB", 3);
    // Takes SUB along, so the loop below covers an item deleted directly and one deleted with its
    // parent.
    ASSERT_TRUE(tree.DeleteItem(dir));
    for (HTREEITEM dead : {dir, sub}) {
        EXPECT_EQ(tree.GetItemText(dead), "");
        EXPECT_FALSE(tree.SetItemText(dead, "x"));
        // Zero is also a legal data value, so by itself it does not tell a dead item from a live
        // one.
        EXPECT_EQ(tree.GetItemData(dead), 0u);
        EXPECT_FALSE(tree.Expand(dead, TVE_EXPAND));
        EXPECT_FALSE(tree.SelectItem(dead));
        EXPECT_FALSE(tree.EnsureVisible(dead));
        EXPECT_FALSE(tree.DeleteItem(dead));
        EXPECT_FALSE(tree.GetNextSiblingItem(dead));
        EXPECT_FALSE(tree.GetChildItem(dead));
        TVITEMA item;
        item.mask = TVIF_TEXT;
        item.hItem = dead;
        EXPECT_FALSE(tree.GetItem(&item));
        // Inserting below a deleted item fails instead of creating an orphan.
        EXPECT_FALSE(Add(tree, dead, "orphan", 9));
        TVSORTCB sort{dead, CompareByData, 0};
        EXPECT_FALSE(tree.SortChildrenCB(&sort));
    }
    // The slots come back with new handles: the old ones stay dead.
    HTREEITEM again = Add(tree, drive, "NEW", 4);
    // Two slots were freed, so two items are added to give both a chance of being used again. A
    // handle also holds a generation, which keeps a reused slot from matching the old handle.
    HTREEITEM again2 = Add(tree, drive, "NEW2", 5);
    EXPECT_TRUE(again);
    EXPECT_NE(again, dir);
    EXPECT_NE(again2, sub);
    EXPECT_EQ(tree.GetItemText(dir), "");
    EXPECT_EQ(tree.GetItemText(sub), "");
    // The drive, NEW and NEW2; the failed insertions left nothing behind.
    EXPECT_EQ(tree.GetCount(), 3u);
    tree.SyncView();
    EXPECT_TRUE(tree.ViewMatchesStore());
    // The view's indexes carry handles: an index of a dead item answers nothing.
    EXPECT_FALSE(model->IndexOf(dir).isValid());
}

TEST_F(TreeTest, ExpandedAndSelectedStateSurviveAResort)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM drive = Add(tree, TVI_ROOT, "C:", 0, 1);
    std::vector<HTREEITEM> dirs;
    for (int i = 0; i < 5; ++i) {
        dirs.push_back(Add(tree, drive, "D" + std::to_string(i), i, 1));
        Add(tree, dirs.back(), "child", 100 + i);
    }
    ASSERT_TRUE(tree.Expand(drive, TVE_EXPAND));
    ASSERT_TRUE(tree.Expand(dirs[1], TVE_EXPAND));
    ASSERT_TRUE(tree.SelectItem(dirs[3]));
    TVSORTCB reverse{drive, CompareByData, 1};
    tree.SortChildrenCB(&reverse);
    tree.SyncView();
    EXPECT_EQ(ChildData(tree, drive), (std::vector<LPARAM>{4, 3, 2, 1, 0}));
    EXPECT_TRUE(view->IsExpanded(dirs[1]));
    EXPECT_FALSE(view->IsExpanded(dirs[2]));
    EXPECT_TRUE(tree.GetItemState(dirs[1], TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_EQ(tree.GetSelectedItem(), dirs[3]);
    EXPECT_EQ(view->CurrentItem(), dirs[3]);
    EXPECT_EQ(model->IndexOf(view->CurrentItem()).row(), 1);
    // On screen too: drive, 4, 3 (its child shown below it), 2 ... in the new order.
    EXPECT_EQ(view->ShownItem(1), dirs[4]);
    EXPECT_EQ(view->ShownItem(2), dirs[3]);
}

// A worker's calls can trigger handlers in the dialog, which must run on the UI thread and in the
// order of the changes.
TEST_F(TreeTest, WorkersNotificationsArriveOnTheUiThread)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM drive = Add(tree, TVI_ROOT, "C:", 10, 1);
    HTREEITEM a = Add(tree, drive, "A", 11, 1);
    HTREEITEM a1 = Add(tree, a, "A1", 12);
    HTREEITEM b = Add(tree, drive, "B", 13);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        tree.SelectItem(a);
        tree.DeleteItem(a);   // the selection moves to B first
        done = true;
    });
    // The notifications are delivered on this thread, so it has to keep pumping while the worker
    // makes its calls.
    while (!done)
        ProcessUiEvents(2);
    worker.join();
    // Eight in all: two for opening C:, two for selecting A, two for moving on to B, and one
    // deletion each for A1 and A.
    std::vector<int> expected{TVN_ITEMEXPANDING, TVN_ITEMEXPANDED,   // C: opened to show A
                              TVN_SELCHANGING, TVN_SELCHANGED,
                              TVN_SELCHANGING, TVN_SELCHANGED,
                              TVN_DELETEITEM, TVN_DELETEITEM};
    ASSERT_EQ(dlg.Codes(), expected);
    for (const NotifyRecord& n : dlg.notes)
        EXPECT_TRUE(n.onUiThread) << n.code;
    // Index 3 is the TVN_SELCHANGED for A and index 5 the one for B, by the sequence above.
    EXPECT_EQ(dlg.notes[3].newItem, a);
    EXPECT_EQ(dlg.notes[3].newParam, 11);
    EXPECT_EQ(dlg.notes[5].oldItem, a);
    EXPECT_EQ(dlg.notes[5].newItem, b);
    EXPECT_EQ(dlg.notes[5].newParam, 13);
    // Children before their parent, each with its item data.
    EXPECT_EQ(dlg.notes[6].oldItem, a1);
    EXPECT_EQ(dlg.notes[6].oldParam, 12);
    EXPECT_EQ(dlg.notes[7].oldItem, a);
    EXPECT_EQ(dlg.notes[7].oldParam, 11);
    EXPECT_EQ(tree.GetSelectedItem(), b);
}

// A rescan drops a drive item with a whole scanned tree below it: the view loses one row,
// every item is still reported once (children first), and none of it survives.
TEST_F(TreeTest, DeletingABigSubtreeRemovesOneRowAndReportsEveryItem)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM keep = Add(tree, TVI_ROOT, "D:", 1, 1);
    HTREEITEM drive = Add(tree, TVI_ROOT, "C:", 2, 1);
    // Holds each item before its children, in order of creation. That makes 1 + 20 * (1 + 50 * 2)
    // = 2021 items.
    std::vector<HTREEITEM> all{drive};
    // Rises by one per item below the drive, so all[i] has data 9 + i for i from 1. The drive
    // itself has 2.
    LPARAM data = 10;
    for (int d = 0; d < 20; ++d) {
        HTREEITEM dir = Add(tree, drive, "dir", data++, 1);
        all.push_back(dir);
        for (int f = 0; f < 50; ++f) {
            HTREEITEM sub = Add(tree, dir, "sub", data++, 1);
            all.push_back(sub);
            all.push_back(Add(tree, sub, "leaf", data++));
        }
    }
    // Collected before the deletion, because a dead handle no longer answers for its parent.
    std::vector<HTREEITEM> parents;
    for (HTREEITEM h : all)
        parents.push_back(tree.GetParentItem(h));
    // Packs generation and slot into one number for use as a map key: generation 2 with slot 5
    // gives 0x200000005.
    auto Key = [](HTREEITEM h) { return (quint64(h.generation) << 32) | h.slot; };
    tree.Expand(drive, TVE_EXPAND);
    tree.Expand(all[1], TVE_EXPAND);
    // all[3] is the first leaf, under the first sub. The selection therefore lies deep inside what
    // is deleted and has to move out.
    tree.SelectItem(all[3]);
    tree.SyncView();
    int removals = 0;
    // The model should announce one removal: row 1 at the top level, where C: stands after D:. The
    // invalid parent index stands for the root.
    QMetaObject::Connection watch = QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, model,
                     [&](const QModelIndex& parent, int first, int last) {
                         ++removals;
                         EXPECT_FALSE(parent.isValid());
                         EXPECT_EQ(first, 1);
                         EXPECT_EQ(last, 1);
                     });
    // The handler reads the item's data and its parent while the deletion is reported.
    std::vector<std::pair<HTREEITEM, LPARAM>> reported;
    std::vector<bool> parentReportedFirst;
    // The data must still be readable at this moment, so the items may not be dropped before they
    // have been reported.
    tree.SetNotifySinkForTest([&](NMTREEVIEWA& nm) -> LRESULT {
        if (nm.hdr.code == TVN_DELETEITEM) {
            reported.emplace_back(nm.itemOld.hItem, nm.itemOld.lParam);
            EXPECT_EQ(tree.GetItemData(nm.itemOld.hItem), static_cast<DWORD_PTR>(nm.itemOld.lParam));
        }
        return 0;
    });
    ASSERT_TRUE(tree.DeleteItem(drive));
    QObject::disconnect(watch);
    // The sink refers to locals of this test, and TearDown deletes the remaining items after they
    // are gone, so it is removed here.
    tree.SetNotifySinkForTest(nullptr);
    EXPECT_EQ(removals, 1);
    ASSERT_EQ(reported.size(), all.size());
    std::unordered_map<quint64, std::size_t> at;
    for (std::size_t i = 0; i < reported.size(); ++i)
        at[Key(reported[i].first)] = i;
    // A handle reported twice would overwrite its entry and leave the map smaller than the list.
    ASSERT_EQ(at.size(), all.size());   // each once
    EXPECT_EQ(reported.back().first, drive);
    // Starts at 1 because the drive, all[0], has no parent to compare with.
    for (std::size_t i = 1; i < all.size(); ++i)   // children before their parent
        EXPECT_LT(at[Key(all[i])], at[Key(parents[i])]);
    for (std::size_t i = 0; i < reported.size(); ++i) {
        HTREEITEM h = reported[i].first;
        auto it = std::find(all.begin(), all.end(), h);
        ASSERT_NE(it, all.end());
        // The expected data follows from the item's place in all: index 1 gives 10 + 1 - 1 = 10.
        EXPECT_EQ(reported[i].second, h == drive ? 2 : 10 + (it - all.begin()) - 1);
    }
    for (HTREEITEM h : all)
        EXPECT_EQ(tree.GetItemText(h), "");
    EXPECT_EQ(tree.GetCount(), 1u);
    EXPECT_EQ(tree.GetRootItem(), keep);
    EXPECT_FALSE(tree.GetNextSiblingItem(keep));
    EXPECT_EQ(tree.GetSelectedItem(), keep);   // the selection was inside: the previous sibling
    EXPECT_TRUE(tree.ViewMatchesStore());
    EXPECT_EQ(model->rowCount(), 1);
}

// A big deletion is reported a piece at a time while the handlers change the rest of the
// tree: items inserted and deleted elsewhere (reusing slots) and deletes of the dying items
// themselves disturb neither the order nor the items reported.
TEST_F(TreeTest, HandlersChangingTheTreeWhileABigDeletionIsReportedDisturbNothing)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM keep = Add(tree, TVI_ROOT, "D:", 1, 1);
    HTREEITEM drive = Add(tree, TVI_ROOT, "C:", 2, 1);
    std::vector<HTREEITEM> all{drive};
    std::vector<HTREEITEM> parents{HTREEITEM{}};
    LPARAM data = 10;
    // Wide levels (the siblings' walk climbs their treap) over a deep chain.
    for (int d = 0; d < 3; ++d) {
        HTREEITEM dir = Add(tree, drive, "dir", data++, 1);
        all.push_back(dir);
        parents.push_back(drive);
        for (int f = 0; f < 1500; ++f) {
            all.push_back(Add(tree, dir, "sub", data++));
            parents.push_back(dir);
        }
    }
    for (HTREEITEM chain = all[1], c; all.size() < 5000; chain = c) {
        c = Add(tree, chain, "deep", data++, 1);
        all.push_back(c);
        parents.push_back(chain);
    }
    std::unordered_map<quint64, std::size_t> indexOf;
    auto Key = [](HTREEITEM h) { return (quint64(h.generation) << 32) | h.slot; };
    for (std::size_t i = 0; i < all.size(); ++i)
        indexOf[Key(all[i])] = i;
    tree.Expand(drive, TVE_EXPAND);
    tree.Expand(keep, TVE_EXPAND);
    tree.SyncView();

    std::vector<std::size_t> reported;   // indexes into all, in the order reported
    std::vector<HTREEITEM> extras;
    std::size_t otherReports = 0, extrasDeleted = 0;
    tree.SetNotifySinkForTest([&](NMTREEVIEWA& nm) -> LRESULT {
        if (nm.hdr.code != TVN_DELETEITEM)
            return 0;
        auto at = indexOf.find(Key(nm.itemOld.hItem));
        if (at == indexOf.end()) {
            ++otherReports;   // an extra the handler deleted
            return 0;
        }
        EXPECT_EQ(nm.itemOld.lParam, at->second == 0 ? 2 : 10 + static_cast<LPARAM>(at->second) - 1);
        reported.push_back(at->second);
        if (reported.size() % 300 == 0) {
            // Elsewhere: a new item, and the one before it deleted, its slot free again.
            extras.push_back(Add(tree, keep, "extra", 0));
            if (extras.size() % 2 == 0) {
                EXPECT_TRUE(tree.DeleteItem(extras[extras.size() - 2]));
                extras.erase(extras.end() - 2);
                ++extrasDeleted;
            }
            // The dying ones are gone for every operation already.
            EXPECT_FALSE(tree.DeleteItem(drive));
            EXPECT_FALSE(tree.DeleteItem(all[all.size() - 1 - reported.size() / 300]));
            EXPECT_FALSE(Add(tree, drive, "late", 0));
        }
        return 0;
    });
    ASSERT_TRUE(tree.DeleteItem(drive));
    tree.SetNotifySinkForTest(nullptr);

    ASSERT_EQ(reported.size(), all.size());
    std::vector<std::size_t> position(all.size(), SIZE_MAX);
    for (std::size_t k = 0; k < reported.size(); ++k) {
        ASSERT_EQ(position[reported[k]], SIZE_MAX) << "reported twice: " << reported[k];
        position[reported[k]] = k;
    }
    for (std::size_t i = 1; i < all.size(); ++i)   // children before their parent
        EXPECT_LT(position[i], position[indexOf[Key(parents[i])]]) << i;
    EXPECT_EQ(reported.back(), 0u);
    EXPECT_GT(extrasDeleted, 5u);
    EXPECT_EQ(otherReports, extrasDeleted);
    for (HTREEITEM h : all)
        EXPECT_FALSE(tree.GetParentItem(h) || tree.GetItemData(h));
    EXPECT_EQ(tree.GetCount(), 1u + extras.size());
    EXPECT_EQ(tree.GetRootItem(), keep);
    EXPECT_FALSE(tree.GetNextSiblingItem(keep));
    tree.SyncView();
    EXPECT_TRUE(tree.ViewMatchesStore());
    // The freed slots serve new items, and none of the old handles names them.
    std::vector<HTREEITEM> fresh;
    for (int k = 0; k < 100; ++k)
        fresh.push_back(Add(tree, keep, "new", 5));
    for (HTREEITEM h : all)
        EXPECT_EQ(tree.GetItemData(h), 0u);
    EXPECT_EQ(ChildData(tree, keep).size(), extras.size() + fresh.size());
}

// From A, B, C the selection moves from B to its next sibling C, then to A as nothing follows C,
// then to the drive when no sibling is left, and finally to nothing.
TEST_F(TreeTest, DeletingTheSelectionSelectsNextThenPreviousThenParent)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM drive = Add(tree, TVI_ROOT, "C:", 0, 1);
    HTREEITEM a = Add(tree, drive, "A", 1);
    HTREEITEM b = Add(tree, drive, "B", 2);
    HTREEITEM c = Add(tree, drive, "C", 3);
    tree.SelectItem(b);
    tree.DeleteItem(b);
    EXPECT_EQ(tree.GetSelectedItem(), c);
    tree.DeleteItem(c);
    EXPECT_EQ(tree.GetSelectedItem(), a);
    tree.DeleteItem(a);
    EXPECT_EQ(tree.GetSelectedItem(), drive);
    tree.DeleteItem(drive);
    EXPECT_FALSE(tree.GetSelectedItem());
    EXPECT_EQ(tree.GetCount(), 0u);
}

// A double-click is reported before the item toggles, so a handler sees the old state. Toggling
// then sends its own pair of notifications.
TEST_F(TreeTest, DoubleClickNotifiesThenToggles)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM drive = Add(tree, TVI_ROOT, "C:", 7, 1);   // flag 1, no children yet
    Add(tree, TVI_ROOT, "D:", 8, 1);
    tree.SyncView();
    // The children flag alone makes the item expandable: the model claims children while it has no
    // rows to show for them.
    ASSERT_TRUE(model->hasChildren(model->IndexOf(drive)));
    EXPECT_EQ(model->rowCount(model->IndexOf(drive)), 0);
    // The events come in the order Qt delivers them for a real double-click: press, release, then
    // the double-click in place of a second press.
    SendMouse(QEvent::MouseButtonPress, Qt::LeftButton, drive);
    SendMouse(QEvent::MouseButtonRelease, Qt::LeftButton, drive);
    SendMouse(QEvent::MouseButtonDblClick, Qt::LeftButton, drive);
    std::vector<int> codes = dlg.Codes();
    // The click is reported before the selection it makes, as Win32 does.
    std::vector<int> expected{NM_CLICK, TVN_SELCHANGING, TVN_SELCHANGED, NM_DBLCLK, TVN_ITEMEXPANDING,
                              TVN_ITEMEXPANDED};
    ASSERT_EQ(codes, expected);
    // Indexes follow the expected sequence: 2 is the finished selection, 3 the double-click, 4 and
    // 5 the expansion before and after.
    EXPECT_EQ(dlg.notes[2].action, TVC_BYMOUSE);
    EXPECT_FALSE(dlg.notes[3].expandedThen);   // the double-click is seen first
    EXPECT_FALSE(dlg.notes[4].expandedThen);   // expanding: before the change
    EXPECT_EQ(dlg.notes[4].action, TVE_EXPAND);
    EXPECT_TRUE(dlg.notes[5].expandedThen);
    EXPECT_TRUE(tree.GetItemState(drive, TVIS_EXPANDED) & TVIS_EXPANDED);

    // The second double-click collapses, and the collapse is announced too.
    dlg.notes.clear();
    // The item is selected already, so no selection change is expected in this round.
    SendMouse(QEvent::MouseButtonDblClick, Qt::LeftButton, drive);
    expected = {NM_DBLCLK, TVN_ITEMEXPANDING, TVN_ITEMEXPANDED};
    EXPECT_EQ(dlg.Codes(), expected);
    EXPECT_EQ(dlg.notes[1].action, TVE_COLLAPSE);
    EXPECT_FALSE(tree.GetItemState(drive, TVIS_EXPANDED) & TVIS_EXPANDED);
}

// The rows of a collapsed subtree are made only when needed; whatever happened below it
// until then (a worker's inserts, deletions, a resort, an expansion) shows once it opens.
TEST_F(TreeTest, ACollapsedSubtreeShowsItsCurrentStateWhenItOpens)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM drive = Add(tree, TVI_ROOT, "C:", 0, 1);
    HTREEITEM dir = Add(tree, drive, "dir", 1, 1);
    tree.Expand(drive, TVE_EXPAND);
    constexpr int kChildren = 300;
    std::vector<HTREEITEM> children(kChildren), grandchildren(kChildren);
    std::thread worker([&] {
        for (int i = 0; i < kChildren; ++i) {
            TVSORTCB sort{dir, CompareByData, 0};
            tree.SortChildrenCB(&sort);
            LPARAM key = static_cast<LPARAM>((i * 37) % kChildren);
            children[static_cast<std::size_t>(i)] = Add(tree, dir, "d" + std::to_string(key), key, 1);
            grandchildren[static_cast<std::size_t>(i)] =
                Add(tree, children[static_cast<std::size_t>(i)], "g" + std::to_string(key), key);
        }
    });
    while (tree.GetCount() < 2 + 2 * kChildren)
        ProcessUiEvents(5);
    worker.join();
    tree.SyncView();
    EXPECT_FALSE(model->Mirrors(children[0]));   // no rows below the collapsed item
    EXPECT_TRUE(tree.ViewMatchesStore());

    // Out of sight: deletions, a resort by the opposite order, an expansion.
    for (int i = 0; i < kChildren; i += 3)
        ASSERT_TRUE(tree.DeleteItem(children[static_cast<std::size_t>(i)]));
    TVSORTCB reverse{dir, CompareByData, 1};
    tree.SortChildrenCB(&reverse);
    HTREEITEM opened = children[1];
    ASSERT_TRUE(tree.Expand(opened, TVE_EXPAND));
    EXPECT_FALSE(view->IsExpanded(dir));
    tree.SyncView();
    EXPECT_TRUE(tree.ViewMatchesStore());

    // The user opens the item: every remaining child, in the store's order.
    SendMouse(QEvent::MouseButtonDblClick, Qt::LeftButton, dir);
    ProcessUiEvents(20);
    ASSERT_TRUE(view->IsExpanded(dir));
    std::vector<HTREEITEM> rows;
    for (QModelIndex i = model->index(0, 0, model->IndexOf(dir)); i.isValid(); i = i.siblingAtRow(i.row() + 1))
        rows.push_back(model->HandleOf(i));
    std::vector<HTREEITEM> stored;
    for (HTREEITEM c = tree.GetChildItem(dir); c; c = tree.GetNextSiblingItem(c))
        stored.push_back(c);
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(kChildren - (kChildren + 2) / 3));
    EXPECT_EQ(rows, stored);
    std::vector<LPARAM> data = ChildData(tree, dir);
    EXPECT_TRUE(std::is_sorted(data.rbegin(), data.rend()));
    EXPECT_TRUE(view->IsExpanded(opened));
    EXPECT_EQ(model->rowCount(model->IndexOf(opened)), 1);
    EXPECT_TRUE(tree.ViewMatchesStore());
}

// An item in a subtree that was never shown can be selected and made visible.
TEST_F(TreeTest, SelectingOrShowingAnItemNeverShownOpensTheWayToIt)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM drive = Add(tree, TVI_ROOT, "C:", 0, 1);
    HTREEITEM a = Add(tree, drive, "a", 1, 1), b = Add(tree, drive, "b", 2, 1);
    HTREEITEM deepA = Add(tree, Add(tree, a, "a1", 3, 1), "a2", 4);
    HTREEITEM deepB = Add(tree, Add(tree, b, "b1", 5, 1), "b2", 6);
    for (int i = 0; i < 60; ++i)
        Add(tree, b, "filler" + std::to_string(i), 100 + i);
    tree.SyncView();
    EXPECT_FALSE(model->Mirrors(deepA));

    ASSERT_TRUE(tree.SelectItem(deepA));
    ProcessUiEvents(20);
    EXPECT_EQ(view->CurrentItem(), deepA);
    EXPECT_TRUE(view->IsExpanded(a));

    ASSERT_TRUE(tree.EnsureVisible(deepB));
    ProcessUiEvents(20);
    EXPECT_TRUE(view->IsExpanded(b));
    QRect rect = RowRect(deepB);
    EXPECT_TRUE(view->viewport()->rect().contains(rect.center()));
    EXPECT_EQ(view->CurrentItem(), deepA);   // the selection stays

    // A first child of an item without the children flag gives it an expand button.
    HTREEITEM leaf = Add(tree, a, "leaf", 7, 0);
    tree.SyncView();
    EXPECT_FALSE(model->hasChildren(model->IndexOf(leaf)));
    Add(tree, leaf, "late", 8);
    tree.SyncView();
    EXPECT_TRUE(model->hasChildren(model->IndexOf(leaf)));
    EXPECT_TRUE(tree.ViewMatchesStore());
}

TEST_F(TreeTest, RightClickNotifiesWithoutMovingTheSelection)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM c = Add(tree, TVI_ROOT, "C:", 1, 1);
    HTREEITEM d = Add(tree, TVI_ROOT, "D:", 2, 1);
    tree.SelectItem(c);
    dlg.notes.clear();
    SendMouse(QEvent::MouseButtonPress, Qt::RightButton, d);
    SendMouse(QEvent::MouseButtonRelease, Qt::RightButton, d);
    EXPECT_EQ(dlg.Codes(), std::vector<int>{NM_RCLICK});
    EXPECT_EQ(tree.GetSelectedItem(), c);
    EXPECT_EQ(view->CurrentItem(), c);

    // A left click below the last row keeps the selection, in the store and on the screen.
    dlg.notes.clear();
    QPoint below(5, RowRect(d).bottom() + 20);
    SendMouseAt(QEvent::MouseButtonPress, Qt::LeftButton, below);
    SendMouseAt(QEvent::MouseButtonRelease, Qt::LeftButton, below);
    EXPECT_EQ(dlg.Codes(), std::vector<int>{NM_CLICK});
    EXPECT_EQ(tree.GetSelectedItem(), c);
    EXPECT_EQ(view->CurrentItem(), c);
}

// The pointer resting on an item with a tooltip shows it; on one without, or below the
// last row, none shows.
TEST_F(TreeTest, AnItemsToolTipShowsOverItsRow)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM c = Add(tree, TVI_ROOT, "C:", 1, 1);
    HTREEITEM d = Add(tree, TVI_ROOT, "D:", 2, 1);
    ASSERT_TRUE(tree.SetItemToolTip(c, "/mnt/c ドライブ"));
    auto hover = [&](QPoint at) {
        QHelpEvent event(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    EXPECT_EQ(hover(RowRect(d).center()), "");
    EXPECT_EQ(hover(QPoint(5, RowRect(d).bottom() + 20)), "");
    EXPECT_EQ(hover(RowRect(c).center()), "/mnt/c ドライブ");
}

// Calls to Expand notify the first time an item opens and not again after that, unlike the user's
// own toggles.
TEST_F(TreeTest, ProgramExpansionNotifiesOnlyTheFirstTimeAndCanBeRefused)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM drive = Add(tree, TVI_ROOT, "C:", 1, 1);
    HTREEITEM leaf = Add(tree, TVI_ROOT, "D:", 2, 0);
    // Non-zero refuses: Expand must report failure and leave the item closed.
    dlg.expandingAnswer = 1;
    EXPECT_FALSE(tree.Expand(drive, TVE_EXPAND));
    EXPECT_FALSE(tree.GetItemState(drive, TVIS_EXPANDED) & TVIS_EXPANDED);
    dlg.expandingAnswer = 0;
    dlg.notes.clear();
    // The refused attempt did not count as the first time, so this one still notifies.
    EXPECT_TRUE(tree.Expand(drive, TVE_EXPAND));
    EXPECT_EQ(dlg.Codes(), (std::vector<int>{TVN_ITEMEXPANDING, TVN_ITEMEXPANDED}));
    dlg.notes.clear();
    EXPECT_TRUE(tree.Expand(drive, TVE_COLLAPSE));
    EXPECT_TRUE(tree.Expand(drive, TVE_EXPAND));
    // Neither the collapse nor the second expansion by the program was announced.
    EXPECT_TRUE(dlg.notes.empty());
    // The user's toggles always notify.
    tree.SimulateToggleByUser(drive);
    // The item was open, so this toggle closes it. The codes are the same for both directions; the
    // action field tells them apart.
    EXPECT_EQ(dlg.Codes(), (std::vector<int>{TVN_ITEMEXPANDING, TVN_ITEMEXPANDED}));
    // Nothing to expand: no children and no children flag.
    EXPECT_FALSE(tree.Expand(leaf, TVE_EXPAND));
}

TEST_F(TreeTest, ModelMirrorsTheStoreAfterMixedWorkerChanges)
{
    CTreeCtrl& tree = dlg.m_tree;
    std::vector<HTREEITEM> tops;
    for (int i = 0; i < 3; ++i)
        tops.push_back(Add(tree, TVI_ROOT, std::string(1, char('C' + i)) + ":", i, 1));
    tree.Expand(tops[0], TVE_EXPAND);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        unsigned seed = 12345;
        auto next = [&] { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7FFF; };
        std::vector<HTREEITEM> live(tops.begin(), tops.end());
        for (int step = 0; step < 3000; ++step) {
            HTREEITEM target = live[next() % live.size()];
            switch (next() % 6) {
            case 0:
            case 1:
            case 2:
                if (HTREEITEM h = Add(tree, target, "n" + std::to_string(step), next() % 1000, next() % 2))
                    live.push_back(h);
                break;
            case 3: {
                TVSORTCB sort{target, CompareByData, static_cast<LPARAM>(next() % 2)};
                tree.SortChildrenCB(&sort);
                break;
            }
            case 4:
                tree.SetItemText(target, "t" + std::to_string(step));
                break;
            case 5:
                if (std::find(tops.begin(), tops.end(), target) == tops.end() && next() % 4 == 0)
                    tree.DeleteItem(target);   // later uses of it are no-ops
                break;
            }
        }
        done = true;
    });
    while (!done)
        ProcessUiEvents(3);
    worker.join();
    tree.SyncView();
    EXPECT_TRUE(tree.ViewMatchesStore());
    EXPECT_TRUE(view->IsExpanded(tops[0]));
    // Every row shows its item's text.
    std::vector<QModelIndex> pending{QModelIndex()};
    int rows = 0;
    while (!pending.empty()) {
        QModelIndex parent = pending.back();
        pending.pop_back();
        for (int r = 0; r < model->rowCount(parent); ++r) {
            QModelIndex idx = model->index(r, 0, parent);
            EXPECT_EQ(idx.parent(), parent);
            EXPECT_EQ(model->data(idx, Qt::DisplayRole).toString().toStdString(),
                      tree.GetItemText(model->HandleOf(idx)));
            pending.push_back(idx);
            ++rows;
        }
    }
    EXPECT_EQ(static_cast<UINT>(rows), tree.GetCount());

    // Some items opened, some closed again: the view's rows are the store's items in tree
    // order, each item's children below it while it is open, found both ways.
    int k = 0;
    for (HTREEITEM top : tops)
        for (std::vector<HTREEITEM> pending{top}; !pending.empty();) {
            const HTREEITEM h = pending.back();
            pending.pop_back();
            if (tree.GetChildItem(h) && k++ % 3 != 2)
                tree.Expand(h, TVE_EXPAND);
            for (HTREEITEM c = tree.GetChildItem(h); c; c = tree.GetNextSiblingItem(c))
                pending.push_back(c);
        }
    tree.Expand(tops[0], TVE_COLLAPSE);
    tree.SyncView();
    std::vector<HTREEITEM> shown;
    std::vector<HTREEITEM> walk;
    for (HTREEITEM t = tree.GetRootItem(); t; t = tree.GetNextSiblingItem(t))
        walk.push_back(t);
    std::reverse(walk.begin(), walk.end());
    while (!walk.empty()) {
        const HTREEITEM h = walk.back();
        walk.pop_back();
        shown.push_back(h);
        if (!(tree.GetItemState(h, TVIS_EXPANDED) & TVIS_EXPANDED))
            continue;
        const std::size_t first = walk.size();
        for (HTREEITEM c = tree.GetChildItem(h); c; c = tree.GetNextSiblingItem(c))
            walk.push_back(c);
        std::reverse(walk.begin() + static_cast<std::ptrdiff_t>(first), walk.end());
    }
    ASSERT_GT(shown.size(), 40u);
    ASSERT_EQ(view->ShownRowCount(), static_cast<int>(shown.size()));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        ASSERT_EQ(view->ShownItem(static_cast<int>(i)), shown[i]) << i;
        ASSERT_EQ(view->ShownRowOf(shown[i]), static_cast<int>(i)) << i;
    }
    EXPECT_EQ(view->ShownRowOf(tree.GetChildItem(tops[0])), -1);   // below a closed item
}

TEST_F(TreeTest, TopLevelHasNoButtonsAndTheViewTakesNoDrops)
{
    EXPECT_FALSE(view->RootDecorated());
    // Every row as high as the others, one below the other.
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM a = Add(tree, TVI_ROOT, "a", 1), b = Add(tree, TVI_ROOT, "使用 Wg", 2);
    EXPECT_EQ(RowRect(a).height(), view->RowHeight());
    EXPECT_EQ(RowRect(b).height(), view->RowHeight());
    EXPECT_EQ(RowRect(b).top(), RowRect(a).bottom() + 1);
    EXPECT_FALSE(view->acceptDrops());
    EXPECT_FALSE(view->viewport()->acceptDrops());
    EXPECT_EQ(view->palette().color(QPalette::Inactive, QPalette::Highlight),
              view->palette().color(QPalette::Active, QPalette::Highlight));
}

// The test template's tree asks for lines and buttons (not at the root): dotted lines join
// the children to their parent and to each other, and an item with children has a box.
TEST_F(TreeTest, LinesJoinChildrenToTheirParentWhereTheStyleAsksForThem)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM drive = Add(tree, TVI_ROOT, "C:", 1, 1);
    HTREEITEM a = Add(tree, drive, "a", 2, 1);
    HTREEITEM b = Add(tree, drive, "b", 3, 0);
    ASSERT_TRUE(tree.Expand(drive, TVE_EXPAND));
    tree.SyncView();
    const QImage shot = view->viewport()->grab().toImage();
    const QRgb background = shot.pixel(shot.width() - 2, shot.height() - 2);
    const QRect rowA = RowRect(a), rowB = RowRect(b);
    const int column = rowA.left() - view->Indentation() / 2;   // the children's lines and buttons
    auto inked = [&](int left, int right, int top, int bottom) {
        int n = 0;
        for (int x = left; x <= right; ++x)
            for (int y = top; y <= bottom; ++y)
                n += shot.pixel(x, y) != background ? 1 : 0;
        return n;
    };
    const int midA = rowA.center().y(), midB = rowB.center().y();
    EXPECT_GT(inked(column - 1, column + 1, rowA.bottom(), midB - 2), 0);   // a down to b
    EXPECT_EQ(inked(column - 1, column + 1, midB + 3, rowB.bottom()), 0);   // b is the last
    EXPECT_GT(inked(column + 2, column + 6, midB - 1, midB + 1), 0);        // across to b
    // a's box spans its column's middle; b has none, so left of its line is empty.
    EXPECT_GT(inked(column - 5, column - 3, midA - 3, midA + 3), 0);
    EXPECT_EQ(inked(column - 5, column - 3, midB - 3, midB + 3), 0);
}

// Long labels are shown whole: the column is as wide as the widest shown row and the view
// scrolls sideways; it narrows again when that row goes or is relabelled.
TEST_F(TreeTest, LongLabelsAreShownWholeWithAHorizontalScrollBar)
{
    CTreeCtrl& tree = dlg.m_tree;
    const std::string wide = "C:  used: 187622M free: 82930M  total: 270552M  (69.3% used) 使用中 ";
    HTREEITEM drive = Add(tree, TVI_ROOT, wide + wide, 1, 1);
    HTREEITEM child = Add(tree, drive, "DIR  " + wide + wide + wide, 2);
    HTREEITEM hidden = Add(tree, child, std::string(400, 'W'), 3);   // below a collapsed item
    tree.Expand(drive, TVE_EXPAND);
    tree.SyncView();
    ProcessUiEvents(20);
    // Painted whole, not elided.
    EXPECT_GE(view->LabelRect(child).width(), LabelWidth(child));
    auto needed = [&](HTREEITEM h, int depth) { return LabelWidth(h) + depth * view->Indentation(); };
    int column = view->ColumnWidth();
    EXPECT_GE(column, needed(drive, 0));
    EXPECT_GE(column, needed(child, 1));
    EXPECT_LT(column, needed(hidden, 2));   // rows not shown do not widen the column
    EXPECT_GT(column, view->viewport()->width());
    EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);

    // Expanding shows the widest row: the column follows.
    tree.Expand(child, TVE_EXPAND);
    ProcessUiEvents(20);
    EXPECT_GE(view->ColumnWidth(), needed(hidden, 2));

    // Short labels only: no scroll bar, the column just fills the view.
    tree.DeleteItem(hidden);
    tree.SetItemText(drive, "C:");
    tree.SetItemText(child, "DIR");
    tree.SyncView();
    ProcessUiEvents(20);
    EXPECT_EQ(view->ColumnWidth(), view->viewport()->width());
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
}

// Keys that move the selection deep into the tree scroll it sideways so that the item's
// picture and label are in view, and back on the way up; at the deepest row, the widest, the
// view is scrolled to its end, the thumb at the end of its track. Right on an item without
// children and Left on a closed top-level item change nothing, the scrolling included.
TEST_F(TreeTest, KeysMovingTheSelectionDeepScrollItsLabelIntoView)
{
    CTreeCtrl& tree = dlg.m_tree;
    constexpr int kDepth = 25;
    std::vector<HTREEITEM> chain{Add(tree, TVI_ROOT, "C:", 1, 1)};
    for (int depth = 1; depth <= kDepth; ++depth)
        chain.push_back(Add(tree, chain.back(), "level" + std::to_string(depth), depth + 1, depth < kDepth ? 1 : 0));
    tree.SelectItem(chain[0]);
    FocusTheTree();
    QScrollBar* bar = view->horizontalScrollBar();
    auto labelInView = [&] {
        const HTREEITEM selected = tree.GetSelectedItem();
        const QRect cell = RowRect(selected);
        return cell.left() >= 0 && cell.left() + LabelWidth(selected) <= view->viewport()->width();
    };

    // Right opens an item, Right again goes to its first child.
    for (int key = 0; key < 2 * kDepth; ++key) {
        QTest::keyClick(view, Qt::Key_Right);
        EXPECT_TRUE(labelInView()) << key;
    }
    ASSERT_EQ(tree.GetSelectedItem(), chain.back());
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(tree.GetSelectedItem(), chain.back());
    EXPECT_EQ(bar->value(), bar->maximum());

    for (int key = 0; key < kDepth; ++key) {
        QTest::keyClick(view, Qt::Key_Up);
        EXPECT_TRUE(labelInView()) << key;
    }
    EXPECT_EQ(tree.GetSelectedItem(), chain[0]);
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(view, Qt::Key_Left);   // closes the drive
    EXPECT_FALSE(tree.GetItemState(chain[0], TVIS_EXPANDED) & TVIS_EXPANDED);
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(tree.GetSelectedItem(), chain[0]);
    EXPECT_EQ(bar->value(), 0);
}

// The keys that move the selection go by shown rows, a page being the rows the view shows
// whole, and keep the selected row on the screen; letters typed go to the next row whose
// label begins with them. Each move is the user's, by keyboard. The mouse's wheel scrolls a
// few rows at a time, and a click on an expand button opens the item without selecting it.
TEST_F(TreeTest, KeysWheelAndButtonsWorkRowByRow)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM drive = Add(tree, TVI_ROOT, "C:", 0, 1);
    std::vector<HTREEITEM> dirs;
    const char* const names[] = {"alpha", "beta", "gamma"};
    for (int i = 0; i < 120; ++i)
        dirs.push_back(Add(tree, drive, names[i % 3] + std::to_string(100 + i), i + 1, i == 0 ? 1 : 0));
    Add(tree, dirs[0], "inside", 500);
    ASSERT_TRUE(tree.Expand(drive, TVE_EXPAND));
    tree.SelectItem(drive);
    FocusTheTree();
    tree.SyncView();
    const int page = view->viewport()->height() / view->RowHeight();
    ASSERT_GT(page, 2);
    auto rowOfSelection = [&] { return view->ShownRowOf(tree.GetSelectedItem()); };
    auto onScreen = [&] { return view->viewport()->rect().contains(RowRect(tree.GetSelectedItem()).center()); };
    auto pause = [] { QTest::qWait(QApplication::keyboardInputInterval() + 50); };

    struct Step {
        std::function<void()> keys;
        int row;   // of the selection afterwards
    };
    const Step steps[] = {
        {[&] { QTest::keyClick(view, Qt::Key_Down); }, 1},
        {[&] { QTest::keyClick(view, Qt::Key_End); }, 120},
        {[&] { QTest::keyClick(view, Qt::Key_Down); }, 120},
        {[&] { QTest::keyClick(view, Qt::Key_Home); }, 0},
        {[&] { QTest::keyClick(view, Qt::Key_Up); }, 0},
        {[&] { QTest::keyClick(view, Qt::Key_PageDown); }, page},
        {[&] { QTest::keyClick(view, Qt::Key_PageDown); }, 2 * page},
        {[&] { QTest::keyClick(view, Qt::Key_PageUp); }, page},
        // Typed letters: the next label from here that begins so, case aside; the same
        // letter again goes on to the next such row. A pause starts a new search.
        {[&] { QTest::keyClick(view, Qt::Key_Home); QTest::keyClicks(view, "GAM"); }, 3},
        {[&] { pause(); QTest::keyClicks(view, "bb"); }, 8},
        {[&] { pause(); QTest::keyClicks(view, "zzz"); }, 8},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        dlg.notes.clear();
        steps[i].keys();
        EXPECT_EQ(rowOfSelection(), steps[i].row) << i;
        EXPECT_EQ(view->CurrentItem(), tree.GetSelectedItem()) << i;
        EXPECT_TRUE(onScreen()) << i;
        for (const NotifyRecord& n : dlg.notes) {
            if (n.code == TVN_SELCHANGED) {
                EXPECT_EQ(n.action, TVC_BYKEYBOARD) << i;
            }
        }
    }

    // The wheel: three rows a notch, the top row then the first visible item.
    QTest::keyClick(view, Qt::Key_Home);
    ASSERT_EQ(view->verticalScrollBar()->value(), 0);
    const QPoint inside = view->viewport()->rect().center();
    QWheelEvent wheel(inside, view->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    const int top = view->verticalScrollBar()->value();
    EXPECT_EQ(top, QApplication::wheelScrollLines());
    EXPECT_EQ(view->ItemAt(QPoint(1, 1)), view->ShownItem(top));
    EXPECT_EQ(tree.GetFirstVisibleItem(), view->ShownItem(top));
    EXPECT_EQ(RowRect(view->ShownItem(top)).top(), 0);

    // A click on the first directory's button opens it; the selection stays where it was.
    QTest::keyClick(view, Qt::Key_Home);
    dlg.notes.clear();
    const QRect row = RowRect(dirs[0]);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(row.left() - view->Indentation() / 2, row.center().y()));
    EXPECT_EQ(dlg.Codes(), (std::vector<int>{TVN_ITEMEXPANDING, TVN_ITEMEXPANDED}));
    EXPECT_TRUE(view->IsExpanded(dirs[0]));
    EXPECT_EQ(view->ShownRowOf(dirs[1]), 3);   // below the row that came
    EXPECT_EQ(tree.GetSelectedItem(), drive);
    // A click on the label selects it, by mouse.
    dlg.notes.clear();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, RowRect(dirs[1]).center());
    EXPECT_EQ(dlg.Codes(), (std::vector<int>{NM_CLICK, TVN_SELCHANGING, TVN_SELCHANGED}));
    EXPECT_EQ(dlg.notes.back().action, TVC_BYMOUSE);
    EXPECT_EQ(tree.GetSelectedItem(), dirs[1]);
    // Dragged with the button held, the selection follows the pointer over the rows.
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, RowRect(dirs[2]).center());
    QTest::mouseMove(view->viewport(), RowRect(dirs[4]).center());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, RowRect(dirs[4]).center());
    EXPECT_EQ(tree.GetSelectedItem(), dirs[4]);
    QTest::mouseMove(view->viewport(), RowRect(dirs[5]).center());   // no button: nothing
    EXPECT_EQ(tree.GetSelectedItem(), dirs[4]);
}

// * of the numeric keypad expands everything below the selected item as the user's own
// expansions do: each closed item with children, notified before and after, parents before
// their children, also the children its expanding handler lists only then. An item already
// open is not announced again; one that refuses keeps its children closed. The main
// keyboard's * is no such command.
TEST_F(TreeTest, KeypadStarExpandsEverythingBelowTheSelectedItem)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM drive = Add(tree, TVI_ROOT, "C:", 1, 1);
    HTREEITEM other = Add(tree, TVI_ROOT, "D:", 2, 1);
    Add(tree, other, "x", 12, 1);
    HTREEITEM listedLater = Add(tree, drive, "a", 3, 1);
    Add(tree, drive, "b", 4, 0);
    HTREEITEM open = Add(tree, drive, "c", 5, 1);
    HTREEITEM belowOpen = Add(tree, open, "c1", 6, 1);
    Add(tree, belowOpen, "c11", 7, 0);
    HTREEITEM refusing = Add(tree, drive, "d", 8, 1);
    HTREEITEM belowRefusing = Add(tree, refusing, "d1", 9, 1);
    ASSERT_TRUE(tree.Expand(open, TVE_EXPAND));
    HTREEITEM listed;
    std::vector<std::pair<int, LPARAM>> seen;
    tree.SetNotifySinkForTest([&](NMTREEVIEWA& nm) -> LRESULT {
        if (nm.hdr.code != TVN_ITEMEXPANDING && nm.hdr.code != TVN_ITEMEXPANDED)
            return 0;
        seen.emplace_back(nm.hdr.code, nm.itemNew.lParam);
        if (nm.hdr.code == TVN_ITEMEXPANDING && nm.itemNew.hItem == listedLater) {
            listed = Add(tree, listedLater, "a1", 10, 1);
            Add(tree, listed, "a11", 11, 0);
        }
        return nm.itemNew.hItem == refusing ? 1 : 0;
    });
    tree.SelectItem(drive);
    FocusTheTree();
    QTest::keyClick(view, Qt::Key_Asterisk);
    EXPECT_TRUE(seen.empty());

    QTest::keyClick(view, Qt::Key_Asterisk, Qt::KeypadModifier);
    tree.SetNotifySinkForTest(nullptr);
    const std::vector<std::pair<int, LPARAM>> expected{
        {TVN_ITEMEXPANDING, 1}, {TVN_ITEMEXPANDED, 1}, {TVN_ITEMEXPANDING, 3}, {TVN_ITEMEXPANDED, 3},
        {TVN_ITEMEXPANDING, 10}, {TVN_ITEMEXPANDED, 10}, {TVN_ITEMEXPANDING, 6}, {TVN_ITEMEXPANDED, 6},
        {TVN_ITEMEXPANDING, 8}};
    EXPECT_EQ(seen, expected);
    for (HTREEITEM h : {drive, listedLater, listed, open, belowOpen}) {
        EXPECT_TRUE(tree.GetItemState(h, TVIS_EXPANDED) & TVIS_EXPANDED) << tree.GetItemText(h);
        EXPECT_TRUE(view->IsExpanded(h)) << tree.GetItemText(h);
    }
    for (HTREEITEM h : {refusing, belowRefusing, other})
        EXPECT_FALSE(tree.GetItemState(h, TVIS_EXPANDED) & TVIS_EXPANDED) << tree.GetItemText(h);
    EXPECT_EQ(tree.GetSelectedItem(), drive);
    EXPECT_TRUE(tree.ViewMatchesStore());
}

// A screen reader reads every shown item's label and every button's text.
TEST_F(TreeTest, ScreenReadersReadItemLabelsAndButtonTexts)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM drive = Add(tree, TVI_ROOT, "C:  使用: 187622M 空き: 82930M", 1, 1);
    HTREEITEM dir = Add(tree, drive, "WORK  1234K", 2, 1);
    Add(tree, dir, "SUB  12K", 3);
    Add(tree, TVI_ROOT, "D:", 4, 1);
    tree.Expand(drive, TVE_EXPAND);
    tree.Expand(dir, TVE_EXPAND);
    tree.SyncView();
    ProcessUiEvents(20);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    std::vector<std::string> names;
    for (int r = 0; r < table->tableInterface()->rowCount(); ++r) {
        QAccessibleInterface* cell = table->tableInterface()->cellAt(r, 0);
        ASSERT_NE(cell, nullptr);
        names.push_back(cell->text(QAccessible::Name).toStdString());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"C:  使用: 187622M 空き: 82930M", "WORK  1234K", "SUB  12K", "D:"}));
    // Each cell says what the tree shows of its item: selected and focused, open or closed.
    tree.SelectItem(dir);
    FocusTheTree();
    EXPECT_EQ(table->role(), QAccessible::Tree);
    QAccessibleTableInterface* rows = table->tableInterface();
    ASSERT_EQ(rows->rowCount(), 4);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(rows->cellAt(r, 0)->role(), QAccessible::TreeItem) << r;
    const QAccessible::State open = rows->cellAt(0, 0)->state(), selected = rows->cellAt(1, 0)->state(),
                             leaf = rows->cellAt(2, 0)->state(), closed = rows->cellAt(3, 0)->state();
    EXPECT_TRUE(selected.selected && selected.focused);
    EXPECT_FALSE(open.selected || open.focused);
    EXPECT_TRUE(open.expandable && open.expanded && !open.collapsed);
    EXPECT_TRUE(closed.expandable && closed.collapsed && !closed.expanded);
    EXPECT_FALSE(leaf.expandable);
    EXPECT_EQ(rows->selectedRows(), QList<int>{1});
    EXPECT_EQ(table->indexOfChild(rows->cellAt(2, 0)), 2);
    // The hidden header has nothing to read out.
    for (int i = 0; i < table->childCount(); ++i) {
        QAccessibleInterface* child = table->child(i);
        if (child && child->role() == QAccessible::ColumnHeader) {
            EXPECT_EQ(child->text(QAccessible::Name), QString());
        }
    }

    const QList<QPushButton*> buttons = dlg.Widget()->findChildren<QPushButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    for (QPushButton* button : buttons) {
        QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(acc, nullptr);
        EXPECT_EQ(acc->role(), QAccessible::Button);
        QString text = button->text();
        text.remove(QLatin1Char('&'));
        EXPECT_FALSE(text.isEmpty());
        EXPECT_EQ(acc->text(QAccessible::Name), text);
    }
}

// Labels made from the item's data when asked: what a label of the data shows now.
std::unordered_map<LPARAM, std::string> g_labelOf;

std::string LabelOf(LPARAM data)
{
    return g_labelOf[data];
}

std::string UpperLabelOf(LPARAM data)
{
    std::string label = g_labelOf[data];
    std::transform(label.begin(), label.end(), label.begin(), [](unsigned char c) { return std::toupper(c); });
    return label;
}

TEST_F(TreeTest, TextFunctionsMakeTheLabelWhenAskedAndAGivenTextReplacesThem)
{
    CTreeCtrl& tree = dlg.m_tree;
    g_labelOf = {{1, "one"}, {2, "two"}};
    HTREEITEM parent = Add(tree, TVI_ROOT, "parent", 0, 1);
    TVINSERTSTRUCTA ins;
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM;
    ins.item.pfnText = &LabelOf;
    ins.item.lParam = 1;
    HTREEITEM one = tree.InsertItem(&ins);
    ins.item.lParam = 2;
    ins.item.pfnText = &UpperLabelOf;
    HTREEITEM two = tree.InsertItem(&ins);
    tree.Expand(parent, TVE_EXPAND);
    auto shown = [&](HTREEITEM h) { return IndexOf(h).data(Qt::DisplayRole).toString().toStdString(); };
    EXPECT_EQ(shown(one), "one");
    EXPECT_EQ(shown(two), "TWO");
    TVITEMA item;
    item.mask = TVIF_TEXT;
    item.hItem = two;
    ASSERT_TRUE(tree.GetItem(&item));
    EXPECT_EQ(item.pszText, "TWO");

    // The label follows the data; setting the function again tells the view.
    g_labelOf[1] = "one, grown";
    TVITEMA update;
    update.mask = TVIF_TEXT;
    update.hItem = one;
    update.pfnText = &LabelOf;
    ASSERT_TRUE(tree.SetItem(&update));
    EXPECT_EQ(tree.GetItemText(one), "one, grown");
    EXPECT_EQ(shown(one), "one, grown");

    // A given text stands whatever the data says, and goes with its item: an item made in
    // the freed slot without a text has none.
    tree.SetItemText(two, "fixed");
    g_labelOf[2] = "changed";
    EXPECT_EQ(tree.GetItemText(two), "fixed");
    EXPECT_EQ(shown(two), "fixed");
    tree.DeleteItem(two);
    TVINSERTSTRUCTA bare;
    bare.hParent = parent;
    bare.hInsertAfter = TVI_LAST;
    bare.item.mask = TVIF_PARAM;
    bare.item.lParam = 2;
    HTREEITEM fresh = tree.InsertItem(&bare);
    EXPECT_EQ(fresh.slot, two.slot);
    EXPECT_EQ(tree.GetItemText(fresh), "");
    EXPECT_EQ(shown(fresh), "");
    EXPECT_TRUE(tree.ViewMatchesStore());
}

// A comparison that never answers 0 ("a > b ? -1 : 1") orders ties as the list sort of the
// common controls does: the right one goes first when the left one answers "after".
int NeverEqual(LPARAM a, LPARAM b, LPARAM)
{
    // Larger values go first. Two equal values give 1, "after", whichever way round they are
    // passed.
    return a > b ? -1 : 1;
}

TEST(TreeStandalone, TiesOfAComparisonWithoutZeroFollowTheCommonControls)
{
    // There is no dialog here, so the sort works on the store alone.
    CTreeCtrl tree;
    HTREEITEM parent = tree.InsertItem("C:");
    for (LPARAM v : {5, 5, 9})
        Add(tree, parent, "x" + std::to_string(v), v);
    HTREEITEM first = tree.GetChildItem(parent);
    HTREEITEM second = tree.GetNextSiblingItem(first);
    TVSORTCB sort{parent, NeverEqual, 0};
    tree.SortChildrenCB(&sort);
    EXPECT_EQ(ChildData(tree, parent), (std::vector<LPARAM>{9, 5, 5}));
    HTREEITEM a = tree.GetNextSiblingItem(tree.GetChildItem(parent));
    // The two fives have changed places. A stable sort that looks for a negative answer would have
    // kept them as they were, so this pins down the swap.
    EXPECT_EQ(a, second);
    EXPECT_EQ(tree.GetNextSiblingItem(a), first);
}

TEST(TreeStandalone, InsertPositionsAndTextSort)
{
    CTreeCtrl tree;   // no view: the store alone
    HTREEITEM b = tree.InsertItem("b");
    HTREEITEM a = tree.InsertItem("a", TVI_ROOT, TVI_FIRST);
    // Among a and b, TVI_SORT puts "C" last, so case is ignored: by character code the capital
    // would come first.
    HTREEITEM c = tree.InsertItem("C", TVI_ROOT, TVI_SORT);
    // A handle as the position means "right after this item", which gives a, ab, b, C.
    HTREEITEM ab = tree.InsertItem("ab", TVI_ROOT, a);
    EXPECT_EQ(tree.GetRootItem(), a);
    EXPECT_EQ(tree.GetNextSiblingItem(a), ab);
    EXPECT_EQ(tree.GetNextSiblingItem(ab), b);
    EXPECT_EQ(tree.GetNextSiblingItem(b), c);
    EXPECT_EQ(tree.GetPrevSiblingItem(b), ab);
    EXPECT_FALSE(tree.GetParentItem(a));
    HTREEITEM z = tree.InsertItem("Z", a);
    HTREEITEM y = tree.InsertItem("y", a);
    // Inserted as Z, y and sorted to y, Z, again without regard to case.
    tree.SortChildren(a);
    EXPECT_EQ(tree.GetChildItem(a), y);
    EXPECT_EQ(tree.GetNextSiblingItem(y), z);
    EXPECT_EQ(tree.GetParentItem(z), a);
    EXPECT_EQ(tree.GetCount(), 6u);
    int deleted = 0;
    tree.SetNotifySinkForTest([&](NMTREEVIEWA& nm) -> LRESULT {
        deleted += nm.hdr.code == TVN_DELETEITEM;
        return 0;
    });
    tree.DeleteAllItems();
    // All six are reported, the two below a included, and without a dialog to receive them.
    EXPECT_EQ(deleted, 6);
    EXPECT_EQ(tree.GetCount(), 0u);
}

} // namespace
