// CMenu: a popup menu. Plain data (entries and check marks) until shown; any thread may
// build and change it. TrackPopupMenu shows it on the UI thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "framework/win_types.h"

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;

constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_RETURNCMD = 0x0100;

class CWnd;

struct MenuEntry {
    UINT flags = 0;        // MF_STRING / MF_SEPARATOR, MF_CHECKED, MF_GRAYED
    UINT id = 0;
    std::string text;      // system code page
    bool IsSeparator() const { return (flags & MF_SEPARATOR) != 0; }
    bool IsChecked() const { return (flags & MF_CHECKED) != 0; }
};

class CMenu {
public:
    CMenu() = default;
    ~CMenu() = default;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    BOOL CreatePopupMenu();
    BOOL DestroyMenu();                 // forgets the entries
    bool IsCreated() const;
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const std::string& text = {});
    BOOL DeleteMenu(UINT position, UINT flags);   // MF_BYCOMMAND or MF_BYPOSITION
    // Returns the previous check state (MF_CHECKED/MF_UNCHECKED), or (UINT)-1 if no such
    // entry. flags: MF_CHECKED or MF_UNCHECKED, optionally MF_BYPOSITION.
    UINT CheckMenuItem(UINT idOrPosition, UINT flags);
    UINT GetMenuState(UINT idOrPosition, UINT flags) const;   // entry flags, (UINT)-1 if none
    int GetMenuItemCount() const;       // -1 when not created
    UINT GetMenuItemID(int position) const;   // 0 for a separator, (UINT)-1 if none
    std::string GetMenuString(UINT idOrPosition, UINT flags) const;
    std::vector<MenuEntry> Entries() const;   // a copy, for tests

    // Shows the menu with its top-left corner at screen (x, y) and, unless TPM_RETURNCMD,
    // sends the chosen entry's id to owner->OnCommand. Returns the chosen id (0 when
    // dismissed) with TPM_RETURNCMD, else TRUE when the menu was shown. UI thread, or any
    // thread (it waits).
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner);

private:
    int FindIndex(UINT idOrPosition, UINT flags) const;
    mutable std::mutex m_mutex;
    bool m_created = false;
    std::vector<MenuEntry> m_entries;
};
