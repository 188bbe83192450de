#pragma once
// The link between a tree control's item store and its view, on the UI thread: the view's
// events become the control's notifications, and the store's journal of changes is taken
// over by the model a few times a second. The binding knows the store by its interface and
// the control by the events it sends it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/tree_types.h"
#include "framework/win_types.h"

class CImageList;
class QFontMetrics;
class QTimer;
class TreeModel;
class TreeStore;
namespace framework {
class TreeViewWidget;
}

// What the user does in the view, as the control takes it; CTreeCtrl is one.
class TreeViewEvents {
public:
    // The view's current item moved (TVC_BYMOUSE, TVC_BYKEYBOARD).
    virtual void OnViewSelection(HTREEITEM item, UINT action) = 0;
    // An expand button, a key or a double-click (TVE_EXPAND, TVE_COLLAPSE, TVE_TOGGLE).
    virtual void UserExpand(HTREEITEM item, UINT action) = 0;
    // * of the numeric keypad on item.
    virtual void UserExpandAll(HTREEITEM item) = 0;
    // A notification with no item of its own (NM_DBLCLK, NM_RCLICK, NM_CLICK, TVN_KEYDOWN,
    // NM_SETFOCUS, NM_KILLFOCUS).
    virtual void NotifySimple(int code) = 0;

protected:
    ~TreeViewEvents() = default;
};

class TreeViewBinding {
public:
    // Shows store in view; the user's acts there go to events. UI thread.
    TreeViewBinding(TreeStore& store, TreeViewEvents& events, CImageList* images,
                    framework::TreeViewWidget* view);
    ~TreeViewBinding();
    TreeViewBinding(const TreeViewBinding&) = delete;
    TreeViewBinding& operator=(const TreeViewBinding&) = delete;

    // The column as wide as the widest shown label (cached widths; see TreeModel).
    void UpdateExtent();

    // The sum of the characters' own advances: no shaping, so thousands of labels cost
    // little; kerning and ligatures only narrow a label, so it is rarely below the truth.
    int EstimateWidth(const QFontMetrics& metrics, const std::string& text);

    std::vector<HTREEITEM> RowsOnScreen() const;

    // The whole journal: before the control answers about the view or changes it.
    void Sync() { Sync(SIZE_MAX); }

    // At most maxChanges of the journal's changes; the rest follows soon after, so that the
    // UI thread is never held for long however fast the store fills.
    void Sync(std::size_t maxChanges);

    void ApplyExpansions(const std::vector<HTREEITEM>& items);

    void ApplyAllExpansions();

    // Makes the view show the store's selection (no notification).
    void ApplySelection();

    void SetExpanded(HTREEITEM h, bool expanded);

    // Around many expansions in a row: the rows are laid out and the column measured once,
    // at the end, not after each.
    void BeginManyExpansions();
    void EndManyExpansions();

    TreeModel* Model() const { return m_model; }
    framework::TreeViewWidget* View() const { return m_view; }

private:
    // How long changes collect before the view takes them over: a few syncs a second; longer
    // while syncs are costly (a shown directory of 100,000 rows), so that bringing the view up
    // to date takes at most about a fifth of the UI thread's time.
    static constexpr int kSyncDelayMs = 150;
    static constexpr int kMaxSyncDelayMs = 500;
    // A timer sync takes at most m_changesPerSync changes, adjusted so that one takes about
    // kSyncBudgetMs of the UI thread; the rest follows after the next events.
    static constexpr std::size_t kFewestChanges = 2000, kMostChanges = 40000;
    static constexpr int kSyncBudgetMs = 25;
    static constexpr int kCatchUpDelayMs = 10;

    static double ThreadCpuMs();
    // The constructor's steps.
    void StartJournal();
    void ConnectUserEvents();
    void ConnectLayoutEvents();
    // The view shows h expanded or not; the column is measured again when that changed.
    void ShowExpanded(HTREEITEM h, bool expanded);

    TreeStore& m_store;
    TreeViewEvents& m_events;
    framework::TreeViewWidget* m_view;
    TreeModel* m_model = nullptr;
    QTimer* m_timer = nullptr;
    int m_quiet = 0;
    int m_manyExpansions = 0;
    bool m_syncing = false;
    std::vector<int16_t> m_advances;   // per UTF-16 unit, -1: not asked yet
    std::vector<int16_t> m_byteAdvances;   // per ASCII byte, -1: not one character
    std::size_t m_changesPerSync = 10000;
};
