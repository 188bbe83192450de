// The tree control's item store (framework-internal, no Qt). Guarded by its own lock; the
// view's model mirrors it from the journal of changes.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/tree_ctrl.h"

class TreeStore {
public:
    static constexpr uint32_t kRootSlot = 0;
    static constexpr uint32_t kRootGeneration = 1;

    struct Item {
        uint32_t generation = 0;
        bool used = false;
        bool deleting = false;       // unlinked, being reported as deleted
        uint32_t parent = kRootSlot;
        uint32_t row = 0;            // index in the parent's children
        std::vector<uint32_t> children;
        std::string text;
        int image = 0;
        int selectedImage = 0;
        int cChildren = 0;
        UINT state = 0;              // TVIS_EXPANDED, TVIS_EXPANDEDONCE
        LPARAM lParam = 0;
        // Sort memo: the children were last sorted with this order; the ones in touched
        // have been inserted or changed since.
        bool sortValid = false;
        PFNTVCOMPARE sortCompare = nullptr;
        LPARAM sortParam = 0;
        bool sortByText = false;
        std::vector<uint32_t> touched;
        bool inParentTouched = false;
        bool journalChildren = false;
        bool journalData = false;
    };

    TreeStore();

    // All members below are used with the lock held.
    mutable std::recursive_mutex mutex;
    std::vector<Item> items;
    std::vector<uint32_t> freeSlots;
    std::unordered_map<uint32_t, std::string> toolTips;
    uint32_t selected = kRootSlot;   // kRootSlot = none
    uint32_t count = 0;

    // Journal for the view (kept only while a view is bound).
    bool journalOn = false;
    std::vector<HTREEITEM> journalChildren;   // parents whose children changed
    std::vector<HTREEITEM> journalData;       // items whose text, images, flag or state changed
    std::function<void()> onFirstChange;      // called (under the lock) when the journal fills

    Item* Get(HTREEITEM h);                   // alive (also while deleting); nullptr otherwise
    const Item* Get(HTREEITEM h) const;
    Item* GetLive(HTREEITEM h);               // alive and not being deleted
    // TVI_ROOT and null name the root; otherwise the live item.
    Item* GetParentSlot(HTREEITEM h, uint32_t& slot);
    HTREEITEM HandleOf(uint32_t slot) const;

    HTREEITEM Insert(const TVINSERTSTRUCTA& insert);
    bool SetItem(const TVITEMA& item);
    bool GetItem(TVITEMA& item) const;
    bool Sort(HTREEITEM parent, PFNTVCOMPARE compare, LPARAM param, bool byText);

    // Unlinks the subtree of h and marks it deleting; out gets it children-first.
    bool Unlink(HTREEITEM h, std::vector<HTREEITEM>& out);
    void Free(const std::vector<HTREEITEM>& handles);

    void MarkChildren(uint32_t slot);
    void MarkData(uint32_t slot);
    void Touch(uint32_t slot);
    void Renumber(uint32_t parentSlot, std::size_t from);

private:
    uint32_t Allocate();
};

// Case-insensitive byte order for TVI_SORT and SortChildren.
int CompareItemText(const std::string& a, const std::string& b);
