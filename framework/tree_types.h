// The tree control's types: item handles, the item and insert records, notification records
// and codes, styles and the callbacks of sorts and texts (TVITEM, NMTREEVIEW, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/win_types.h"

class CWnd;

// An item handle. Carries a generation: a handle of a deleted item never names another
// item, so operations on it fail harmlessly.
struct HTREEITEM {
    uint32_t slot = 0;
    uint32_t generation = 0;

    constexpr HTREEITEM() = default;
    constexpr HTREEITEM(std::nullptr_t) {}
    constexpr HTREEITEM(uint32_t s, uint32_t g) : slot(s), generation(g) {}
    constexpr explicit operator bool() const { return generation != 0; }
    constexpr bool operator==(const HTREEITEM&) const = default;
    constexpr bool operator==(std::nullptr_t) const { return generation == 0; }
};

// Special insert positions and parents.
inline constexpr HTREEITEM TVI_ROOT{0xFFFF0000u, 0xFFFFFFFFu};
inline constexpr HTREEITEM TVI_FIRST{0xFFFF0001u, 0xFFFFFFFFu};
inline constexpr HTREEITEM TVI_LAST{0xFFFF0002u, 0xFFFFFFFFu};
inline constexpr HTREEITEM TVI_SORT{0xFFFF0003u, 0xFFFFFFFFu};

// TVITEM mask bits.
constexpr UINT TVIF_TEXT = 0x0001;
constexpr UINT TVIF_IMAGE = 0x0002;
constexpr UINT TVIF_PARAM = 0x0004;
constexpr UINT TVIF_STATE = 0x0008;
constexpr UINT TVIF_HANDLE = 0x0010;
constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
constexpr UINT TVIF_CHILDREN = 0x0040;

// Item states.
constexpr UINT TVIS_SELECTED = 0x0002;
constexpr UINT TVIS_EXPANDED = 0x0020;
constexpr UINT TVIS_EXPANDEDONCE = 0x0040;

// Expand actions.
constexpr UINT TVE_COLLAPSE = 0x0001;
constexpr UINT TVE_EXPAND = 0x0002;
constexpr UINT TVE_TOGGLE = 0x0003;

// Selection-change causes (NMTREEVIEW action).
constexpr UINT TVC_UNKNOWN = 0x0000;
constexpr UINT TVC_BYMOUSE = 0x0001;
constexpr UINT TVC_BYKEYBOARD = 0x0002;

// Image list kinds.
constexpr int TVSIL_NORMAL = 0;

// Tree styles (as in the templates; the framework reads the bits it knows).
constexpr UINT TVS_HASBUTTONS = 0x0001;
constexpr UINT TVS_HASLINES = 0x0002;
constexpr UINT TVS_LINESATROOT = 0x0004;
constexpr UINT TVS_DISABLEDRAGDROP = 0x0010;
constexpr UINT TVS_SHOWSELALWAYS = 0x0020;

// Notification codes.
constexpr int NM_CLICK = -2;
constexpr int NM_DBLCLK = -3;
constexpr int NM_RCLICK = -5;
constexpr int NM_SETFOCUS = -7;
constexpr int NM_KILLFOCUS = -8;
constexpr int TVN_SELCHANGING = -401;
constexpr int TVN_SELCHANGED = -402;
constexpr int TVN_ITEMEXPANDING = -405;
constexpr int TVN_ITEMEXPANDED = -406;
constexpr int TVN_DELETEITEM = -409;
constexpr int TVN_KEYDOWN = -412;

// The text of an item made from its data each time it is needed (the control's
// LPSTR_TEXTCALLBACK, answered by a function in place of TVN_GETDISPINFO). It runs under
// the store's lock and only reads the item's data.
using PFNTVTEXT = std::string (*)(LPARAM lParam);

struct TVITEMA {
    UINT mask = 0;
    HTREEITEM hItem;
    UINT state = 0;
    UINT stateMask = 0;
    std::string pszText;   // the item's text (system code page); TVIF_TEXT
    // With TVIF_TEXT when set: the text is what it makes of the item's data, asked anew each
    // time (pszText aside). GetItem answers the text made.
    PFNTVTEXT pfnText = nullptr;
    int cchTextMax = 0;    // ignored: the whole text is always copied
    int iImage = 0;
    int iSelectedImage = 0;
    int cChildren = 0;     // set, the item offers to expand even without children yet
    LPARAM lParam = 0;     // item data
};
using TVITEM = TVITEMA;

struct TVINSERTSTRUCTA {
    HTREEITEM hParent;       // TVI_ROOT or null for the top level
    HTREEITEM hInsertAfter;  // TVI_FIRST, TVI_LAST, TVI_SORT or a sibling
    TVITEMA item;
};
using TVINSERTSTRUCT = TVINSERTSTRUCTA;

struct NMHDR {
    CWnd* hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    int code = 0;
};

// The tree's notification record (NMTREEVIEWA). For NM_* codes only hdr is filled.
struct NMTREEVIEWA {
    NMHDR hdr;
    UINT action = 0;
    TVITEMA itemOld;
    TVITEMA itemNew;
    POINT ptDrag;
};
using NMTREEVIEW = NMTREEVIEWA;

// int CALLBACK Compare(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort)
using PFNTVCOMPARE = int (*)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);

struct TVSORTCB {
    HTREEITEM hParent;
    PFNTVCOMPARE lpfnCompare = nullptr;
    LPARAM lParam = 0;
};
