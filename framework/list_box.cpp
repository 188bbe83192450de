/*
 * Keeps the entries, their data values and the selection in its own members, and mirrors them into
 * a QListWidget when one is attached. Since the members are authoritative, the list can be filled
 * and queried before any widget exists. Changes made by code raise m_suppress around the widget
 * calls so that Qt's signals are ignored, while changes made by the user come back through the
 * handlers connected in OnAttached and go on to the parent dialog.
 */
#include "framework/list_box.h"

#include <QListWidget>

#include "framework/dialog.h"
#include "framework/text_qt.h"

namespace {

// Gives null both for no widget and for one of another type; callers then work on the stored
// entries alone.
QListWidget* ListOf(QWidget* w)
{
    return qobject_cast<QListWidget*>(w);
}

} // namespace

CListBox::CListBox() = default;
CListBox::~CListBox() = default;

void CListBox::OnAttached()
{
    QListWidget* list = ListOf(Widget());
    if (!list)
        return;
    // Entries and selection set before attachment are copied into the widget before the handlers
    // are connected.
    SyncWidget();
    QObject::connect(list, &QListWidget::currentRowChanged, list, [this](int row) {
        if (m_suppress > 0)
            return;
        m_curSel = row;
        // Tells the pressed handler that this change has already been reported.
        m_changedByPress = true;
        if (auto* dialog = dynamic_cast<CDialog*>(GetParent()))
            dialog->DispatchControlEvent(GetDlgCtrlID(), ControlEvent::SelChange);
    });
    // On a mouse press Qt moves the current row before it emits pressed, so by now m_curSel equals
    // the pressed row even for a new selection. Without the flag, such a click would send
    // SelChange twice.
    QObject::connect(list, &QAbstractItemView::pressed, list, [this](const QModelIndex& index) {
        // A click on the entry already selected is reported too, as the list box does.
        bool already = !m_changedByPress && index.row() == m_curSel;
        m_changedByPress = false;
        if (already && m_suppress == 0)
            if (auto* dialog = dynamic_cast<CDialog*>(GetParent()))
                dialog->DispatchControlEvent(GetDlgCtrlID(), ControlEvent::SelChange);
    });
    QObject::connect(list, &QListWidget::itemDoubleClicked, list, [this](QListWidgetItem*) {
        if (auto* dialog = dynamic_cast<CDialog*>(GetParent()))
            dialog->DispatchControlEvent(GetDlgCtrlID(), ControlEvent::DblClk);
    });
}

void CListBox::SyncWidget()
{
    QListWidget* list = ListOf(Widget());
    if (!list)
        return;
    // Without this, row changes made below would reach the currentRowChanged handler, which
    // overwrites m_curSel and notifies the dialog. It is a counter, so suppressed sections may
    // nest.
    ++m_suppress;
    list->clear();
    for (const Entry& e : m_entries) {
        auto* item = new QListWidgetItem(framework::ToQString(e.text));
        list->addItem(item);
    }
    list->setCurrentRow(m_curSel);
    --m_suppress;
}

int CListBox::AddString(const std::string& text)
{
    return InsertString(-1, text);
}

int CListBox::InsertString(int index, const std::string& text)
{
    int count = static_cast<int>(m_entries.size());
    // An index equal to the count is accepted and appends, just as -1 does.
    if (index < -1 || index > count)
        return LB_ERR;
    if (index == -1)
        index = count;
    m_entries.insert(m_entries.begin() + index, Entry{text, 0});
    // Keeps the same entry selected: with entry 2 selected, inserting at 1 makes it 3, while
    // inserting at 3 leaves it. With no selection, -1 is below every valid index and stays.
    if (m_curSel >= index)
        ++m_curSel;
    if (QListWidget* list = ListOf(Widget())) {
        ++m_suppress;
        list->insertItem(index, framework::ToQString(text));
        list->setCurrentRow(m_curSel);
        if (m_curSel < 0)
            list->clearSelection();
        --m_suppress;
    }
    return index;
}

int CListBox::DeleteString(int index)
{
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return LB_ERR;
    m_entries.erase(m_entries.begin() + index);
    // Deleting the selected entry leaves nothing selected. With entry 3 selected, deleting entry 1
    // makes it 2.
    if (m_curSel == index)
        m_curSel = -1;
    else if (m_curSel > index)
        --m_curSel;
    if (QListWidget* list = ListOf(Widget())) {
        ++m_suppress;
        // takeItem hands ownership to the caller, so the item has to be deleted here.
        delete list->takeItem(index);
        list->setCurrentRow(m_curSel);
        if (m_curSel < 0)
            list->clearSelection();
        --m_suppress;
    }
    return static_cast<int>(m_entries.size());
}

int CListBox::GetText(int index, std::string& out) const
{
    // On a bad index out is left untouched. On success the result is the length in bytes of the
    // stored text, not in characters.
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return LB_ERR;
    out = m_entries[static_cast<std::size_t>(index)].text;
    return static_cast<int>(out.size());
}

std::string CListBox::GetText(int index) const
{
    std::string text;
    // The error code is dropped, so a bad index gives the same empty string as an empty entry.
    GetText(index, text);
    return text;
}

int CListBox::GetTextLen(int index) const
{
    std::string text;
    return GetText(index, text);
}

int CListBox::SetItemDataPtr(int index, void* data)
{
    // Shares one slot with SetItemData, so each overwrites the other's value. The list does not
    // own the object pointed to.
    return SetItemData(index, reinterpret_cast<DWORD_PTR>(data));
}

void* CListBox::GetItemDataPtr(int index) const
{
    return reinterpret_cast<void*>(GetItemData(index));
}

int CListBox::SetItemData(int index, DWORD_PTR data)
{
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return LB_ERR;
    m_entries[static_cast<std::size_t>(index)].data = data;
    return 0;
}

DWORD_PTR CListBox::GetItemData(int index) const
{
    // Zero is also what a new entry holds, so it does not by itself signal an error.
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return 0;
    return m_entries[static_cast<std::size_t>(index)].data;
}

int CListBox::GetCurSel() const
{
    return m_curSel;
}

int CListBox::SetCurSel(int index)
{
    if (index < -1 || index >= static_cast<int>(m_entries.size())) {
        return LB_ERR;
    }
    m_curSel = index;
    if (QListWidget* list = ListOf(Widget())) {
        ++m_suppress;
        list->setCurrentRow(index);
        if (index < 0)
            list->clearSelection();
        --m_suppress;
    }
    // Clearing with -1 returns LB_ERR although it succeeded, as the Win32 message does.
    return index < 0 ? LB_ERR : index;
}

int CListBox::GetCount() const
{
    return static_cast<int>(m_entries.size());
}

void CListBox::ResetContent()
{
    m_entries.clear();
    m_curSel = -1;
    if (QListWidget* list = ListOf(Widget())) {
        ++m_suppress;
        list->clear();
        --m_suppress;
    }
}

void CListBox::SelectByUser(int index)
{
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return;
    QListWidget* list = ListOf(Widget());
    // When the row really changes, Qt's signal updates m_curSel and notifies the dialog. With no
    // widget, or with the row already current, no signal would come, so the code below does both
    // itself.
    if (list && list->currentRow() != index) {
        m_changedByPress = false;
        list->setCurrentRow(index);   // reports through currentRowChanged
        // The handler has set the flag, but no mouse press follows to consume it.
        m_changedByPress = false;
        return;
    }
    m_curSel = index;
    if (auto* dialog = dynamic_cast<CDialog*>(GetParent()))
        dialog->DispatchControlEvent(GetDlgCtrlID(), ControlEvent::SelChange);
}
