// The tree's child order: positions, navigation and sorting against a plain list kept beside
// it, and the cost of re-sorting what is already in order.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/tree_ctrl.h"
#include "framework/tree_model.h"
#include "framework/tree_store.h"
#include "framework/tree_view_widget.h"
#include "tests/framework/test_dialogs.h"

using namespace fwtest;

namespace {

std::atomic<long> g_calls{0};

int ByData(LPARAM a, LPARAM b, LPARAM reverse)
{
    ++g_calls;
    int result = a < b ? -1 : (a > b ? 1 : 0);
    return reverse ? -result : result;
}

HTREEITEM Add(CTreeCtrl& tree, HTREEITEM parent, LPARAM data, HTREEITEM after = TVI_LAST,
              const std::string& text = "x")
{
    TVINSERTSTRUCTA ins;
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM;
    ins.item.pszText = text;
    ins.item.lParam = data;
    return tree.InsertItem(&ins);
}

std::vector<HTREEITEM> Forward(CTreeCtrl& tree, HTREEITEM parent)
{
    std::vector<HTREEITEM> out;
    for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c))
        out.push_back(c);
    return out;
}

std::vector<HTREEITEM> Backward(CTreeCtrl& tree, const std::vector<HTREEITEM>& forward)
{
    std::vector<HTREEITEM> out;
    if (forward.empty())
        return out;
    for (HTREEITEM c = forward.back(); c; c = tree.GetPrevSiblingItem(c))
        out.push_back(c);
    std::reverse(out.begin(), out.end());
    return out;
}

class TreeStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTestTemplate();
        ASSERT_TRUE(dlg.Create());
        view = dynamic_cast<framework::TreeViewWidget*>(dlg.m_tree.Widget());
        ASSERT_NE(view, nullptr);
        model = view->Model();
    }
    void TearDown() override
    {
        dlg.m_tree.DeleteAllItems();
        dlg.DestroyWindow();
    }
    // The store, the navigation both ways and the view's rows all give the expected order.
    void ExpectOrder(HTREEITEM parent, const std::vector<HTREEITEM>& expected)
    {
        CTreeCtrl& tree = dlg.m_tree;
        std::vector<HTREEITEM> forward = Forward(tree, parent);
        ASSERT_EQ(forward, expected);
        EXPECT_EQ(Backward(tree, forward), expected);
        tree.SyncView();
        ASSERT_TRUE(tree.ViewMatchesStore());
        QModelIndex parentIndex = model->IndexOf(parent);
        ASSERT_EQ(model->rowCount(parentIndex), static_cast<int>(expected.size()));
        for (std::size_t r = 0; r < expected.size(); ++r) {
            QModelIndex idx = model->index(static_cast<int>(r), 0, parentIndex);
            ASSERT_EQ(model->HandleOf(idx), expected[r]) << r;
            ASSERT_EQ(model->IndexOf(expected[r]).row(), static_cast<int>(r));
            ASSERT_EQ(idx.parent(), parentIndex);
        }
    }

    TestDialog dlg;
    framework::TreeViewWidget* view = nullptr;
    TreeModel* model = nullptr;
};

// Inserts at every kind of position, deletes, relabels and sorts at random, each step checked
// against a plain list.
TEST_F(TreeStoreTest, OrderFollowsAPlainListThroughRandomChanges)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM parent = Add(tree, TVI_ROOT, 0);
    tree.Expand(parent, TVE_EXPAND);
    std::vector<HTREEITEM> list;
    std::vector<LPARAM> keys(1, 0);   // by data: unique keys, so a sort has one answer
    auto keyOf = [&](HTREEITEM h) { return static_cast<LPARAM>(tree.GetItemData(h)); };
    unsigned seed = 99;
    auto next = [&] { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7FFF; };
    LPARAM nextKey = 1;
    for (int step = 0; step < 3000; ++step) {
        unsigned what = next() % 10;
        if (what < 5 || list.empty()) {
            LPARAM key = static_cast<LPARAM>(next()) * 100000 + nextKey++;
            unsigned where = next() % 3;
            if (where == 0) {
                list.insert(list.begin(), Add(tree, parent, key, TVI_FIRST));
            } else if (where == 1 || list.empty()) {
                list.push_back(Add(tree, parent, key, TVI_LAST));
            } else {
                std::size_t at = next() % list.size();
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(at) + 1, Add(tree, parent, key, list[at]));
            }
        } else if (what < 7) {
            std::size_t at = next() % list.size();
            ASSERT_TRUE(tree.DeleteItem(list[at]));
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (what < 8) {
            std::size_t at = next() % list.size();
            tree.SetItemData(list[at], static_cast<DWORD_PTR>(next()) * 100000 + static_cast<DWORD_PTR>(nextKey++));
        } else {
            LPARAM reverse = next() % 4 == 0;
            TVSORTCB sort{parent, ByData, reverse};
            ASSERT_TRUE(tree.SortChildrenCB(&sort));
            std::stable_sort(list.begin(), list.end(), [&](HTREEITEM a, HTREEITEM b) {
                return reverse ? keyOf(a) > keyOf(b) : keyOf(a) < keyOf(b);
            });
        }
        if (step % 97 == 0)
            ExpectOrder(parent, list);
    }
    ExpectOrder(parent, list);
    EXPECT_EQ(tree.GetCount(), static_cast<UINT>(list.size() + 1));
}

TEST_F(TreeStoreTest, TextSortedInsertsKeepEqualTextsInArrivalOrder)
{
    CTreeCtrl& tree = dlg.m_tree;
    std::vector<std::pair<std::string, HTREEITEM>> list;
    const char* names[] = {"b", "A", "c", "a", "B", "ab", "C", "aB"};
    for (int round = 0; round < 20; ++round)
        for (const char* n : names)
            list.emplace_back(n, Add(tree, TVI_ROOT, 0, TVI_SORT, n));
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& x, const auto& y) { return CompareItemText(x.first, y.first) < 0; });
    std::vector<HTREEITEM> expected;
    for (const auto& [text, h] : list)
        expected.push_back(h);
    ExpectOrder(HTREEITEM{}, expected);
}

// The item keeps small images in 16 bits and any other number beside it: every number comes
// back as given, through an insert and a change, and a freed slot takes none of them along.
TEST(TreeStoreImages, EveryImageNumberComesBackAsGiven)
{
    CTreeCtrl tree;   // no view: the store alone
    const int values[] = {0, 7, -1, 32767, -32767, -32768, 32768, 100000, INT_MAX, INT_MIN};
    for (int image : values)
        for (int selected : {image, 3, INT_MIN + 1}) {
            SCOPED_TRACE(testing::Message() << image << " " << selected);
            HTREEITEM h = tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, "x", image, selected,
                                          0, 0, 0, TVI_ROOT, TVI_LAST);
            int gotImage = 0, gotSelected = 0;
            ASSERT_TRUE(tree.GetItemImage(h, gotImage, gotSelected));
            EXPECT_EQ(gotImage, image);
            EXPECT_EQ(gotSelected, selected);
            // Changed to the other's number and back through the item record.
            ASSERT_TRUE(tree.SetItemImage(h, selected, image));
            ASSERT_TRUE(tree.GetItemImage(h, gotImage, gotSelected));
            EXPECT_EQ(gotImage, selected);
            EXPECT_EQ(gotSelected, image);
            TVITEMA item;
            item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
            item.hItem = h;
            ASSERT_TRUE(tree.GetItem(&item));
            EXPECT_EQ(item.iImage, selected);
            EXPECT_EQ(item.iSelectedImage, image);
            // The slot reused: no image until one is given.
            ASSERT_TRUE(tree.DeleteItem(h));
            HTREEITEM fresh = tree.InsertItem("y");
            EXPECT_EQ(fresh.slot, h.slot);
            ASSERT_TRUE(tree.GetItemImage(fresh, gotImage, gotSelected));
            EXPECT_EQ(gotImage, 0);
            EXPECT_EQ(gotSelected, 0);
            ASSERT_TRUE(tree.DeleteItem(fresh));
        }
}

// The item keeps half its data, the other half among the few the store keeps and any value
// beyond them beside it: every value comes back as given, through an insert, a sort and a
// change, and a freed slot takes none of them along.
TEST(TreeStoreData, EveryDataValueComesBackAsGiven)
{
    CTreeCtrl tree;   // no view: the store alone
    // Small numbers, both extremes, addresses of two regions, and more high halves than kept.
    std::vector<LPARAM> values{0, 1, -1, INTPTR_MIN, INTPTR_MAX, 0x00007F1234567890, 0x00005555ABCDEF00};
    for (uint64_t k = 1; k <= 12; ++k)
        values.push_back(static_cast<LPARAM>(k << 40 | k));
    const HTREEITEM parent = tree.InsertItem("parent");
    std::vector<HTREEITEM> items;
    for (LPARAM v : values)
        items.push_back(Add(tree, parent, v));
    const std::size_t n = values.size();
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_EQ(tree.GetItemData(items[i]), static_cast<DWORD_PTR>(values[i])) << i;
    // Sorted by the data, as the comparison sees it.
    TVSORTCB sort;
    sort.hParent = parent;
    sort.lpfnCompare = ByData;
    ASSERT_TRUE(tree.SortChildrenCB(&sort));
    std::vector<LPARAM> sorted = values, seen;
    std::sort(sorted.begin(), sorted.end());
    for (HTREEITEM c : Forward(tree, parent))
        seen.push_back(static_cast<LPARAM>(tree.GetItemData(c)));
    EXPECT_EQ(seen, sorted);
    // Each takes the next one's value, kept or wide either way.
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_TRUE(tree.SetItemData(items[i], static_cast<DWORD_PTR>(values[(i + 1) % n])));
    for (std::size_t i = 0; i < n; ++i) {
        TVITEMA item;
        item.mask = TVIF_PARAM;
        item.hItem = items[i];
        ASSERT_TRUE(tree.GetItem(&item));
        EXPECT_EQ(item.lParam, values[(i + 1) % n]) << i;
    }
    // The slots reused: no data until some is given.
    ASSERT_TRUE(tree.DeleteItem(parent));
    for (std::size_t i = 0; i <= n; ++i) {
        const HTREEITEM fresh = tree.InsertItem("y");
        EXPECT_EQ(tree.GetItemData(fresh), 0u) << i;
    }
}

// The scanner sorts before every insertion: a sort with nothing changed does no work and
// leaves the view alone; one new child costs a binary search.
TEST_F(TreeStoreTest, ResortingWhatIsInOrderCostsNothing)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM parent = Add(tree, TVI_ROOT, 0);
    constexpr int kItems = 5000;
    HTREEITEM previous = TVI_LAST;
    long worst = 0;
    for (int i = 0; i < kItems; ++i) {
        TVSORTCB sort{parent, ByData, 0};
        g_calls = 0;
        tree.SortChildrenCB(&sort);
        worst = std::max(worst, g_calls.load());
        previous = Add(tree, parent, (i * 7919) % kItems, previous);
        tree.SetItemText(previous, "labelled");   // as the scan of the child ends
    }
    // One touched child per sort: a binary search, never a pass over the children.
    EXPECT_LT(worst, static_cast<long>(4 * std::log2(kItems)) + 4);
    TVSORTCB sort{parent, ByData, 0};
    tree.SortChildrenCB(&sort);
    tree.SyncView();
    {
        const auto lock = tree.Store().Lock();
        ASSERT_TRUE(tree.Store().JournalRowCount() == 0);
    }
    g_calls = 0;
    tree.SortChildrenCB(&sort);
    EXPECT_EQ(g_calls.load(), 0);
    {
        const auto lock = tree.Store().Lock();
        EXPECT_TRUE(tree.Store().JournalRowCount() == 0);
    }
    std::vector<LPARAM> data;
    for (HTREEITEM c : Forward(tree, parent))
        data.push_back(static_cast<LPARAM>(tree.GetItemData(c)));
    ASSERT_EQ(data.size(), static_cast<std::size_t>(kItems));
    for (int i = 0; i < kItems; ++i)
        ASSERT_EQ(data[static_cast<std::size_t>(i)], i);

    // A relabelled child whose key keeps its place (the label of a directory whose scan
    // ended): two comparisons with its neighbours, the view left alone.
    std::vector<HTREEITEM> children = Forward(tree, parent);
    tree.SetItemText(children[kItems / 2], "relabelled");
    tree.SetItemText(children[kItems / 2 + 2], "relabelled");
    tree.SetItemText(children.back(), "relabelled");
    g_calls = 0;
    tree.SortChildrenCB(&sort);
    EXPECT_EQ(g_calls.load(), 5);
    {
        const auto lock = tree.Store().Lock();
        EXPECT_TRUE(tree.Store().JournalRowCount() == 0);
    }
    // Beside another touched child the quick check does not apply; the order still holds.
    tree.SetItemText(children[10], "relabelled");
    tree.SetItemText(children[11], "relabelled");
    tree.SortChildrenCB(&sort);
    EXPECT_EQ(Forward(tree, parent), children);
}

// Keys that change without their items being set (a total growing during a scan) are
// compared anew after ForgetSortOrder, also by a compare whose answers change as it runs.
TEST_F(TreeStoreTest, ForgottenOrderSortsByTheCurrentKeysWhateverTheCompareAnswers)
{
    CTreeCtrl& tree = dlg.m_tree;
    HTREEITEM parent = Add(tree, TVI_ROOT, 0);
    constexpr int kItems = 2000;
    static long keys[kItems];
    std::vector<HTREEITEM> items;
    for (int i = 0; i < kItems; ++i) {
        keys[i] = i;
        items.push_back(Add(tree, parent, reinterpret_cast<LPARAM>(&keys[i])));
    }
    auto byKey = [](LPARAM a, LPARAM b, LPARAM) -> int {
        long ka = *reinterpret_cast<long*>(a), kb = *reinterpret_cast<long*>(b);
        return ka < kb ? -1 : (ka > kb ? 1 : 0);
    };
    TVSORTCB sort{parent, byKey, 0};
    tree.SortChildrenCB(&sort);
    ExpectOrder(parent, items);

    for (int i = 0; i < kItems; ++i)
        keys[i] = kItems - i;   // reversed behind the tree's back
    tree.ForgetSortOrder(parent);
    tree.SortChildrenCB(&sort);
    ExpectOrder(parent, std::vector<HTREEITEM>(items.rbegin(), items.rend()));

    // Answers that contradict each other leave every child in place once.
    static unsigned seed = 12345;
    auto coinFlip = [](LPARAM, LPARAM, LPARAM) -> int {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 1 ? 1 : -1;
    };
    TVSORTCB flips{parent, coinFlip, 0};
    for (int round = 0; round < 5; ++round) {
        tree.ForgetSortOrder(parent);
        tree.SortChildrenCB(&flips);
    }
    std::vector<HTREEITEM> after = Forward(tree, parent);
    ASSERT_EQ(after.size(), items.size());
    std::sort(after.begin(), after.end(), [](HTREEITEM a, HTREEITEM b) { return a.slot < b.slot; });
    std::vector<HTREEITEM> sortedItems = items;
    std::sort(sortedItems.begin(), sortedItems.end(), [](HTREEITEM a, HTREEITEM b) { return a.slot < b.slot; });
    EXPECT_EQ(after, sortedItems);
    tree.SyncView();
    EXPECT_TRUE(tree.ViewMatchesStore());
}

// Qt's model checker reports through warnings of its own category; they are counted here.
std::atomic<int> g_modelWarnings{0};
QtMessageHandler g_previousHandler = nullptr;

void CountModelWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && std::string(context.category) == "qt.modeltest" && type >= QtWarningMsg) {
        ++g_modelWarnings;
        std::fprintf(stderr, "model checker: %s\n", qPrintable(message));
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Random edits of a store for the journal tests: a repeatable number sequence, items with
// numbered data made at random places, and a parent's children as they are now.
struct RandomItems {
    TreeStore& store;
    unsigned seed;
    LPARAM nextKey = 1;

    unsigned Next()
    {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    }
    HTREEITEM Insert(HTREEITEM parent, HTREEITEM after, const std::string& text)
    {
        TVINSERTSTRUCTA ins;
        ins.hParent = parent;
        ins.hInsertAfter = after;
        ins.item.mask = TVIF_TEXT | TVIF_PARAM;
        ins.item.pszText = text;
        ins.item.lParam = static_cast<LPARAM>(Next()) * 100000 + nextKey++;
        const auto lock = store.Lock();
        return store.Insert(ins);
    }
    std::vector<HTREEITEM> Children(HTREEITEM parent)
    {
        std::vector<HTREEITEM> out;
        const auto lock = store.Lock();
        if (store.GetLive(parent))
            for (uint32_t c = store.FirstChild(parent.slot); c; c = store.NextSibling(c))
                out.push_back(store.HandleOf(c));
        return out;
    }
};

// The view takes the store's journal of row changes over in batches of any size: insertions
// at the front, in the middle, at the end and by text of shown children, deletions (also of
// items whose own children are shown), relabels with re-sorts in place and sorts by another
// order. After every batch that ends where a step ended, every shown parent's rows are the
// children the store held then; Qt's checker watches each signal.
TEST_F(TreeStoreTest, RowJournalTakenInBatchesOfAnySizePassesThroughEveryState)
{
    CTreeCtrl& tree = dlg.m_tree;
    TreeStore& store = tree.Store();
    RandomItems random{store, 4242};
    auto next = [&] { return random.Next(); };
    LPARAM& nextKey = random.nextKey;
    auto text = [&] { return std::string(1, static_cast<char>('a' + next() % 26)) + std::to_string(nextKey); };
    auto insert = [&](HTREEITEM parent, HTREEITEM after) { return random.Insert(parent, after, text()); };
    // Shown parents: the top item and three of its children, each with a few children.
    HTREEITEM top = insert(TVI_ROOT, TVI_LAST);
    std::vector<HTREEITEM> shown{top};
    for (int i = 0; i < 3; ++i) {
        HTREEITEM child = insert(top, TVI_LAST);
        for (int k = 0; k < 4; ++k)
            insert(child, TVI_LAST);
        shown.push_back(child);
    }
    for (HTREEITEM h : shown)
        tree.Expand(h, TVE_EXPAND);
    tree.SyncView();
    ASSERT_TRUE(tree.ViewMatchesStore());

    g_modelWarnings = 0;
    g_previousHandler = qInstallMessageHandler(CountModelWarnings);
    {
        QAbstractItemModelTester checker(model, QAbstractItemModelTester::FailureReportingMode::Warning);
        auto children = [&](HTREEITEM parent) { return random.Children(parent); };
        // Per step: how many row changes the journal had made by its end, and the shown
        // parents' children then (a parent deleted by then has none).
        std::vector<std::size_t> stepEnds;
        std::vector<std::map<uint32_t, std::vector<HTREEITEM>>> states;
        std::size_t made = 0, taken = 0;
        std::vector<HTREEITEM> doomed;   // unlinked, not freed yet
        auto anyItemUnder = [&](HTREEITEM parent) -> HTREEITEM {
            std::vector<HTREEITEM> c = children(parent);
            return c.empty() ? HTREEITEM{} : c[next() % c.size()];
        };
        int checkedStates = 0;
        for (int step = 0; step < 1500; ++step) {
            const std::size_t before = [&] { const auto lock = store.Lock(); return store.JournalRowCount(); }();
            HTREEITEM parent = shown[next() % shown.size()];
            if (!children(parent).empty() || parent == top || next() % 4 == 0) {
                const unsigned what = next() % 16;
                if (what < 7) {
                    const unsigned where = next() % 4;
                    HTREEITEM after = where == 0 ? TVI_FIRST : where == 1 ? TVI_LAST : where == 2 ? TVI_SORT : anyItemUnder(parent);
                    if (!after)
                        after = TVI_LAST;
                    HTREEITEM h = insert(parent, after);
                    if (next() % 5 == 0)
                        insert(h, TVI_LAST);   // below a row whose children are not shown
                } else if (what < 9) {
                    if (HTREEITEM victim = anyItemUnder(parent)) {
                        const auto lock = store.Lock();
                        if (store.Unlink(victim))
                            doomed.push_back(victim);
                    }
                } else if (what < 13) {
                    // Relabelled and re-sorted: in place, or moved by the touched-only sort.
                    for (int k = 0; k < 3; ++k)
                        if (HTREEITEM h = anyItemUnder(parent)) {
                            TVITEMA item;
                            item.mask = TVIF_TEXT | TVIF_PARAM;
                            item.hItem = h;
                            item.pszText = text();
                            item.lParam = static_cast<LPARAM>(next()) * 100000 + nextKey++;
                            const auto lock = store.Lock();
                            store.SetItem(item);
                        }
                    const auto lock = store.Lock();
                    store.Sort(parent, ByData, 0, false);
                } else if (what < 15) {
                    const auto lock = store.Lock();
                    store.Sort(parent, ByData, next() % 2, false);   // the other order: all anew
                } else {
                    const auto lock = store.Lock();
                    store.Sort(parent, nullptr, 0, true);
                }
            }
            {
                const auto lock = store.Lock();
                made += store.JournalRowCount() - before;
            }
            stepEnds.push_back(made);
            auto& state = states.emplace_back();
            for (HTREEITEM h : shown)
                state[h.slot] = children(h);

            // Now and then the view takes a batch: up to the end of a step, or anywhere.
            if (next() % 3 != 0)
                continue;
            const std::size_t pending = made - taken;
            std::size_t cap = 1 + next() % (pending + 1);
            const bool toStepEnd = next() % 2 == 0;
            if (toStepEnd) {
                std::size_t s = static_cast<std::size_t>(next()) % stepEnds.size();
                while (s < stepEnds.size() && stepEnds[s] <= taken)
                    ++s;
                if (s < stepEnds.size())
                    cap = stepEnds[s] - taken;
            }
            std::vector<HTREEITEM> expanded;
            model->Sync(expanded, cap);
            {
                const auto lock = store.Lock();
                taken = made - store.JournalRowCount();
            }
            // Every state after which the journal stopped: the one this batch ends at.
            auto at = std::find(stepEnds.begin(), stepEnds.end(), taken);
            if (at == stepEnds.end())
                continue;
            // The last step with this end (the steps after it made no row change).
            std::size_t s = static_cast<std::size_t>(at - stepEnds.begin());
            while (s + 1 < stepEnds.size() && stepEnds[s + 1] == taken)
                ++s;
            for (HTREEITEM h : shown) {
                if (!model->Mirrors(h) || !model->HasRows(h))
                    continue;
                const std::vector<HTREEITEM>& expected = states[s][h.slot];
                const QModelIndex parentIndex = model->IndexOf(h);
                ASSERT_EQ(model->rowCount(parentIndex), static_cast<int>(expected.size())) << "step " << step;
                for (std::size_t r = 0; r < expected.size(); ++r) {
                    const QModelIndex idx = model->index(static_cast<int>(r), 0, parentIndex);
                    ASSERT_EQ(model->HandleOf(idx), expected[r]) << "step " << step << " row " << r;
                    ASSERT_EQ(idx.parent(), parentIndex);
                    ASSERT_EQ(model->IndexOf(expected[r]), idx);
                }
            }
            ++checkedStates;
            if (taken == made && !doomed.empty()) {
                // As the control does: slots are freed once the view has dropped their rows.
                const auto lock = store.Lock();
                for (HTREEITEM h : doomed)
                    store.Free(h);
                doomed.clear();
            }
        }
        EXPECT_GT(checkedStates, 100);
        tree.SyncView();
        EXPECT_TRUE(tree.ViewMatchesStore());
        const auto lock = store.Lock();
        for (HTREEITEM h : doomed)
            store.Free(h);
    }
    qInstallMessageHandler(g_previousHandler);
    EXPECT_EQ(g_modelWarnings.load(), 0);
}

// A parent of thousands of rows, more than a replay keeps in one piece, takes batches of
// scattered and of bunched insertions and deletions (one of them of a row whose own children
// are shown), relabels re-sorted in place, and whole sorts. After each batch its rows are the
// store's children, a kept index still names its item at its row, and Qt's checker watched
// every signal.
TEST_F(TreeStoreTest, BigParentTakesBatchesOfScatteredAndBunchedChanges)
{
    CTreeCtrl& tree = dlg.m_tree;
    TreeStore& store = tree.Store();
    RandomItems random{store, 777};
    auto next = [&] { return random.Next(); };
    LPARAM& nextKey = random.nextKey;
    auto insert = [&](HTREEITEM parent, HTREEITEM after) {
        return random.Insert(parent, after, "n" + std::to_string(nextKey));
    };
    auto children = [&](HTREEITEM parent) { return random.Children(parent); };
    auto anyChild = [&](HTREEITEM parent) {
        std::vector<HTREEITEM> c = children(parent);
        return c[next() % c.size()];
    };
    HTREEITEM top = insert(TVI_ROOT, TVI_LAST);
    for (int i = 0; i < 3000; ++i)
        insert(top, TVI_LAST);
    tree.Expand(top, TVE_EXPAND);
    HTREEITEM shownChild = children(top)[1500];
    for (int i = 0; i < 3; ++i)
        insert(shownChild, TVI_LAST);
    tree.Expand(shownChild, TVE_EXPAND);
    tree.SyncView();
    ASSERT_TRUE(tree.ViewMatchesStore());

    g_modelWarnings = 0;
    g_previousHandler = qInstallMessageHandler(CountModelWarnings);
    {
        QAbstractItemModelTester checker(model, QAbstractItemModelTester::FailureReportingMode::Warning);
        std::vector<HTREEITEM> doomed;   // unlinked tops, freed after the sync
        auto remove = [&](HTREEITEM h) {
            const auto lock = store.Lock();
            if (store.Unlink(h))
                doomed.push_back(h);
        };
        HTREEITEM keptItem;
        QPersistentModelIndex kept;
        for (int round = 0; round < 36; ++round) {
            if (!kept.isValid()) {
                keptItem = anyChild(top);
                kept = model->IndexOf(keptItem);
            }
            switch (round % 6) {
            case 0:   // scattered insertions
                for (int k = 0; k < 60; ++k)
                    insert(top, anyChild(top));
                break;
            case 1: {   // two bunches: at the front, and after one child more than fit a piece
                for (int k = 0; k < 20; ++k)
                    insert(top, TVI_FIRST);
                HTREEITEM after = anyChild(top);
                for (int k = 0; k < 600; ++k)
                    after = insert(top, after);
                break;
            }
            case 2:   // scattered deletions
                for (int k = 0; k < 40; ++k)
                    remove(anyChild(top));
                break;
            case 3: {   // a bunch of deletions, the row with shown children among them the first time
                std::vector<HTREEITEM> c = children(top);
                const std::size_t at = std::find(c.begin(), c.end(), shownChild) != c.end()
                                           ? static_cast<std::size_t>(std::find(c.begin(), c.end(), shownChild) - c.begin())
                                           : next() % (c.size() - 12);
                for (std::size_t k = at; k < std::min(at + 12, c.size()); ++k)
                    remove(c[k]);
                break;
            }
            case 4:   // relabelled and re-sorted in place, with insertions and deletions between
                for (int k = 0; k < 30; ++k) {
                    TVITEMA item;
                    item.mask = TVIF_PARAM;
                    item.hItem = anyChild(top);
                    item.lParam = static_cast<LPARAM>(next()) * 100000 + nextKey++;
                    const auto lock = store.Lock();
                    store.SetItem(item);
                }
                insert(top, anyChild(top));
                remove(anyChild(top));
                {
                    const auto lock = store.Lock();
                    store.Sort(top, ByData, 0, false);
                }
                break;
            case 5: {   // a whole sort the other way, then changes on it
                const auto lock = store.Lock();
                store.Sort(top, ByData, (round / 6) % 2, false);
                insert(top, TVI_LAST);
                remove(anyChild(top));
                break;
            }
            }
            std::vector<HTREEITEM> expanded;
            while (model->Sync(expanded)) {
            }
            const std::vector<HTREEITEM> expected = children(top);
            const QModelIndex topIndex = model->IndexOf(top);
            ASSERT_EQ(model->rowCount(topIndex), static_cast<int>(expected.size())) << "round " << round;
            for (std::size_t r = 0; r < expected.size(); ++r)
                ASSERT_EQ(model->HandleOf(model->index(static_cast<int>(r), 0, topIndex)), expected[r])
                    << "round " << round << " row " << r;
            ASSERT_TRUE(tree.ViewMatchesStore()) << "round " << round;
            const auto where = std::find(expected.begin(), expected.end(), keptItem);
            if (where != expected.end()) {
                ASSERT_TRUE(kept.isValid()) << "round " << round;
                EXPECT_EQ(model->HandleOf(kept), keptItem);
                EXPECT_EQ(kept.row(), static_cast<int>(where - expected.begin()));
            } else {
                EXPECT_FALSE(kept.isValid());
            }
            const auto lock = store.Lock();
            for (HTREEITEM h : doomed)
                store.Free(h);
            doomed.clear();
        }
        EXPECT_FALSE(model->Mirrors(shownChild));
    }
    qInstallMessageHandler(g_previousHandler);
    EXPECT_EQ(g_modelWarnings.load(), 0);
}

// An item new to a shown parent reaches the view whole with its row, whatever changed on it
// while the row waited; its changes after the view took it, or after the view took the whole
// store anew, are each brought over.
TEST_F(TreeStoreTest, AnItemNewToTheViewComesWithItsChangesAndLaterChangesFollow)
{
    CTreeCtrl& tree = dlg.m_tree;
    TreeStore& store = tree.Store();
    RandomItems random{store, 7};
    HTREEITEM top = random.Insert(TVI_ROOT, TVI_LAST, "top");
    tree.Expand(top, TVE_EXPAND);
    tree.SyncView();
    auto setChildren = [&](HTREEITEM h, int cChildren) {
        TVITEMA item;
        item.mask = TVIF_CHILDREN;
        item.hItem = h;
        item.cChildren = cChildren;
        const auto lock = store.Lock();
        ASSERT_TRUE(store.SetItem(item));
    };
    enum class Taken { bySync, byReset };
    for (Taken taken : {Taken::bySync, Taken::byReset}) {
        SCOPED_TRACE(taken == Taken::bySync ? "taken by a sync" : "taken by a reset");
        model->MakeRows(top);
        ASSERT_TRUE(model->HasRows(top));
        HTREEITEM item = random.Insert(top, TVI_LAST, "new");
        setChildren(item, 1);   // while its row waits
        std::vector<HTREEITEM> expanded;
        if (taken == Taken::byReset)
            model->Reset();
        while (model->Sync(expanded)) {
        }
        ASSERT_TRUE(model->IndexOf(item).isValid());
        ASSERT_TRUE(tree.ViewMatchesStore());
        // Changed since: a child below it (the store has children now) and its flag cleared.
        random.Insert(item, TVI_LAST, "below");
        setChildren(item, 0);
        while (model->Sync(expanded)) {
        }
        EXPECT_TRUE(tree.ViewMatchesStore());
        EXPECT_TRUE(model->hasChildren(model->IndexOf(item)));
    }
}

} // namespace
