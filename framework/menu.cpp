/*
 * Keeps a popup menu as a locked list of entries and builds a Qt menu from it only while it is
 * being shown. The editing and query methods take m_mutex for their whole body, and those that
 * look an entry up go through FindIndex. TrackPopupMenu holds no lock while the menu is open: it
 * works on a copy of the entries, then returns the chosen id or sends it to the owner as a
 * command.
 */
#include "framework/menu.h"
#include "framework/menu_internal.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "framework/dialog.h"
#include "framework/text_qt.h"
#include "framework/ui_thread.h"
#include "framework/wnd.h"

namespace {

std::function<UINT(const CMenu&, int, int)>& PopupHook()
{
    static std::function<UINT(const CMenu&, int, int)> hook;
    return hook;
}

} // namespace

void SetPopupMenuHookForTest(std::function<UINT(const CMenu& menu, int x, int y)> hook)
{
    PopupHook() = std::move(hook);
}

// Calling it again on a menu already created empties it.
BOOL CMenu::CreatePopupMenu()
{
    std::lock_guard lock(m_mutex);
    m_created = true;
    m_entries.clear();
    return TRUE;
}

BOOL CMenu::DestroyMenu()
{
    std::lock_guard lock(m_mutex);
    BOOL was = m_created ? TRUE : FALSE;
    m_created = false;
    m_entries.clear();
    return was;
}

bool CMenu::IsCreated() const
{
    std::lock_guard lock(m_mutex);
    return m_created;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const std::string& text)
{
    std::lock_guard lock(m_mutex);
    if (!m_created)
        return FALSE;
    MenuEntry entry;
    entry.flags = flags;
    // Separators get id 0 and no text, whatever the caller passed.
    entry.id = (flags & MF_SEPARATOR) ? 0 : static_cast<UINT>(id);
    entry.text = (flags & MF_SEPARATOR) ? std::string() : text;
    m_entries.push_back(std::move(entry));
    return TRUE;
}

// Takes no lock: the caller must already hold m_mutex, which is not recursive. Positions count
// separators, ids skip them, and the first of several equal ids wins. With entries 10, separator,
// 20, both position 2 and id 20 give index 2.
int CMenu::FindIndex(UINT idOrPosition, UINT flags) const
{
    if (flags & MF_BYPOSITION)
        return idOrPosition < m_entries.size() ? static_cast<int>(idOrPosition) : -1;
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (!m_entries[i].IsSeparator() && m_entries[i].id == idOrPosition)
            return static_cast<int>(i);
    return -1;
}

BOOL CMenu::DeleteMenu(UINT position, UINT flags)
{
    std::lock_guard lock(m_mutex);
    int index = FindIndex(position, flags);
    if (index < 0)
        return FALSE;
    // Later entries move down one, so positions read earlier may now name another entry.
    m_entries.erase(m_entries.begin() + index);
    return TRUE;
}

UINT CMenu::CheckMenuItem(UINT idOrPosition, UINT flags)
{
    std::lock_guard lock(m_mutex);
    int index = FindIndex(idOrPosition, flags);
    if (index < 0)
        return static_cast<UINT>(-1);
    MenuEntry& entry = m_entries[static_cast<std::size_t>(index)];
    UINT previous = entry.flags & MF_CHECKED;
    // Only the check bit changes: flags 0x0009 with MF_UNCHECKED become 0x0001, and 0x0008 is
    // returned.
    entry.flags = (entry.flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return previous;
}

UINT CMenu::GetMenuState(UINT idOrPosition, UINT flags) const
{
    std::lock_guard lock(m_mutex);
    int index = FindIndex(idOrPosition, flags);
    return index < 0 ? static_cast<UINT>(-1) : m_entries[static_cast<std::size_t>(index)].flags;
}

int CMenu::GetMenuItemCount() const
{
    std::lock_guard lock(m_mutex);
    return m_created ? static_cast<int>(m_entries.size()) : -1;
}

UINT CMenu::GetMenuItemID(int position) const
{
    std::lock_guard lock(m_mutex);
    if (position < 0 || position >= static_cast<int>(m_entries.size()))
        return static_cast<UINT>(-1);
    return m_entries[static_cast<std::size_t>(position)].id;
}

std::string CMenu::GetMenuString(UINT idOrPosition, UINT flags) const
{
    std::lock_guard lock(m_mutex);
    int index = FindIndex(idOrPosition, flags);
    return index < 0 ? std::string() : m_entries[static_cast<std::size_t>(index)].text;
}

std::vector<MenuEntry> CMenu::Entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner)
{
    if (!IsCreated())
        return FALSE;
    UINT chosen = 0;
    CallOnUiThread([&] {
        if (PopupHook()) {
            chosen = PopupHook()(*this, x, y);
            return;
        }
        // A copy, so other threads can change the menu while exec runs without waiting for the
        // user.
        std::vector<MenuEntry> entries = Entries();
        QMenu menu(owner ? owner->Widget() : nullptr);
        for (const MenuEntry& entry : entries) {
            if (entry.IsSeparator()) {
                menu.addSeparator();
                continue;
            }
            // Win32 menu texts use '&' for mnemonics just as Qt does.
            QAction* action = menu.addAction(framework::ToQString(entry.text));
            action->setData(entry.id);
            // Only checked entries are made checkable; setChecked has no effect on an action that
            // is not.
            action->setCheckable(entry.IsChecked());
            action->setChecked(entry.IsChecked());
            action->setEnabled((entry.flags & (MF_GRAYED | MF_DISABLED)) == 0);
        }
        QAction* picked = menu.exec(QPoint(x, y));
        if (picked)
            chosen = picked->data().toUInt();
    });
    // 0 here means either dismissed or, from the early return, not created.
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(chosen);
    // An entry with id 0 looks like a dismissal, so it sends no command.
    if (chosen != 0 && owner)
        CallOnUiThread([&] { SendCommand(owner, chosen); });
    return TRUE;
}
