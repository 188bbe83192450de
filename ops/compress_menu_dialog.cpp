/*
 * Edits the caller's table of compress recipes through a list box and a group of fields, working
 * on the table itself and not on a copy. List entry k and m_items[k] must stand for the same
 * recipe, and the entry's item data points to it too; adding, deleting and moving keep these in
 * step. m_current is the entry being edited, -1 for none. Typed values reach its recipe through
 * StoreEntry, which runs when the description changes, when another entry is selected and on OK.
 */
#include "ops/compress_menu_dialog.h"

#include <algorithm>
#include <utility>

#include "dirsel/dir_select_dialog.h"
#include "framework/data_exchange.h"
#include "platform/codepage.h"
#include "platform/shell.h"
#include "res/dialog_templates.h"

CCompressMenuDialog::CCompressMenuDialog(CCompressItem** items, int slotCount, CWnd* parent)
    : CDialog(res::IDD_COMPRESSMENU, parent), m_slotCount(slotCount), m_items(items),
      m_startDir(platform::GetCurrentDirectoryA())
{
    AddHandler(kList, ControlEvent::SelChange, [this] { OnSelChange(); });
    AddHandler(kDescriptionEdit, ControlEvent::EditChange, [this] { OnDescriptionChange(); });
    AddHandler(kAddButton, ControlEvent::Clicked, [this] { OnAdd(); });
    AddHandler(kDeleteButton, ControlEvent::Clicked, [this] { OnDelete(); });
    AddHandler(kUpButton, ControlEvent::Clicked, [this] { OnUp(); });
    AddHandler(kDownButton, ControlEvent::Clicked, [this] { OnDown(); });
    AddHandler(kDefaultButton, ControlEvent::Clicked, [this] { OnDefault(); });
    AddHandler(kBrowseSourceButton, ControlEvent::Clicked, [this] { OnBrowseSource(); });
    AddHandler(kBrowseDestinationButton, ControlEvent::Clicked, [this] { OnBrowseDestination(); });
}

void CCompressMenuDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, kList, m_list);
    DDX_Text(pDX, kDescriptionEdit, m_description);
    DDX_Text(pDX, kDestinationEdit, m_destination);
    DDX_Text(pDX, kSourceEdit, m_source);
    DDX_Text(pDX, kConditionEdit, m_condition);
    DDX_Check(pDX, kMoveCheck, m_move);
    DDX_Check(pDX, kNoCompressCheck, m_noCompress);
    DDX_Check(pDX, kHideFromMenuCheck, m_hideFromMenu);
    DDX_Check(pDX, kIncludeDirNameCheck, m_includeDirName);
}

BOOL CCompressMenuDialog::OnInitDialog()
{
    CDialog::OnInitDialog();

    // The first empty slot ends the table, so used slots must stand at the front without gaps;
    // that is also what makes list index and slot number equal.
    for (int slot = 0; slot < m_slotCount && m_items[slot]; ++slot) {
        int index = m_list.AddString(m_items[slot]->GetDescription());
        m_list.SetItemDataPtr(index, m_items[slot]);
    }
    if (m_list.GetCount() > 0) {
        m_list.SetCurSel(0);
        OnSelChange();
    }
    return TRUE;
}

CCompressItem* CCompressMenuDialog::ItemOfEntry(int k) const
{
    return static_cast<CCompressItem*>(m_list.GetItemDataPtr(k));
}

void CCompressMenuDialog::StoreEntry(int k)
{
    CCompressItem* item = ItemOfEntry(k);
    if (!item)
        return;
    // Brings the controls' contents into the members first; without it the recipe would get the
    // values of the last exchange.
    UpdateData(TRUE);
    item->SetDescription(m_description);
    item->SetDestination(m_destination);
    item->SetSource(m_source);
    item->moveAfterCompress = m_move;
    item->noCompress = m_noCompress;
    item->hideFromMenu = m_hideFromMenu;
    item->includeDirName = m_includeDirName;
}

void CCompressMenuDialog::LoadEntry(int k)
{
    CCompressItem* item = ItemOfEntry(k);
    if (!item)
        return;
    m_description = item->GetDescription();
    m_destination = item->GetDestination();
    m_source = item->GetSource();
    m_condition = platform::FromUtf8(kUndefinedCondition);
    m_move = item->moveAfterCompress;
    m_noCompress = item->noCompress;
    m_hideFromMenu = item->hideFromMenu;
    m_includeDirName = item->includeDirName;
    UpdateData(FALSE);
}

// A list box cannot change a string in place, so the entry is deleted and inserted again. Its item
// data and its selection go with the old entry: the pointer is put back here, the selection by the
// callers.
void CCompressMenuDialog::SetEntryText(int k, const std::string& text)
{
    void* link = m_list.GetItemDataPtr(k);
    m_list.DeleteString(k);
    m_list.InsertString(k, text);
    m_list.SetItemDataPtr(k, link);
}

void CCompressMenuDialog::OnSelChange()
{
    int selected = m_list.GetCurSel();
    if (selected < 0)
        return;
    // The fields still show the entry being left, so they are stored before LoadEntry overwrites
    // them.
    if (m_current != -1 && m_current != selected) {
        StoreEntry(m_current);
        SetEntryText(m_current, ItemOfEntry(m_current)->GetDescription());
        m_list.SetCurSel(selected);
    }
    LoadEntry(selected);
    m_current = selected;
}

void CCompressMenuDialog::OnDescriptionChange()
{
    if (m_current == -1)
        return;
    // Stores all the fields, not just the description, and then rewrites the entry so the list
    // follows the typing.
    StoreEntry(m_current);
    SetEntryText(m_current, m_description);
    m_list.SetCurSel(m_current);
}

void CCompressMenuDialog::OnAdd()
{
    int slot = 0;
    while (slot < m_slotCount && m_items[slot])
        ++slot;
    // A full table stays as it is.
    if (slot == m_slotCount)
        return;
    // The new recipe takes the first free slot and the end of the list, which are the same index.
    // It is not selected: the fields and m_current stay with the entry being edited.
    auto* item = new CCompressItem(platform::FromUtf8(kAddedDescription), "A:\\", CCompressItem::kNoCompress);
    m_items[slot] = item;
    int index = m_list.AddString(item->GetDescription());
    m_list.SetItemDataPtr(index, item);
    m_list.Invalidate();
}

void CCompressMenuDialog::OnDelete()
{
    if (m_current == -1)
        return;
    int last = m_list.GetCount() - 1;
    // The entry is first swapped down to the end, so only the last slot is emptied and no gap
    // arises. Deleting entry 1 of 0 1 2 3 gives 0 2 3 1, then drops index 3.
    MoveEntries(m_current, last, 1);

    m_list.DeleteString(last);
    delete m_items[last];
    m_items[last] = nullptr;

    m_current = m_current - 1;
    if (m_current >= 0) {
        m_list.SetCurSel(m_current);
        LoadEntry(m_current);
    } else {
        m_list.SetCurSel(-1);
    }
    m_list.Invalidate();
}

void CCompressMenuDialog::OnUp()
{
    if (m_current <= 0)
        return;
    // The recipe moves while the fields go on showing it, so m_current has only to follow; nothing
    // is stored or loaded.
    MoveEntries(m_current, m_current - 1, 1);
    m_current = m_current - 1;
    m_list.SetCurSel(m_current);
}

void CCompressMenuDialog::OnDown()
{
    if (m_current < 0 || m_current >= m_list.GetCount() - 1)
        return;
    MoveEntries(m_current, m_current + 1, 1);
    m_current = m_current + 1;
    m_list.SetCurSel(m_current);
}

// Moves count entries, beginning at from, by to - from places. It swaps neighbours, so the entries
// passed over keep their order. Gives -1 for an index outside the list, 1 when there is nothing to
// move, 2 when the block was cut at the list's end, otherwise 0.
int CCompressMenuDialog::MoveEntries(int from, int to, int count)
{
    int total = m_list.GetCount();
    if (from < 0 || to < 0 || from >= total || to >= total)
        return -1;
    if (from == to)
        return 1;
    int result = 0;
    if (from + count > total) {
        count = total - from;
        result = 2;
    }
    int shift = to - from;
    if (shift < 0) {
        // Upwards the first entry of the block goes first, so the block keeps its order: with from
        // 2, to 0, count 2, a b c d becomes c a b d, then c d a b.
        for (int k = from; k < from + count; ++k)
            for (int j = k; j > std::max(k + shift, 0); --j)
                SwapEntries(j, j - 1);
    } else {
        // Downwards the last entry goes first; otherwise the block's own entries would be swapped
        // with each other. With from 0, to 1, count 2, a b c d becomes a c b d, then c a b d.
        for (int k = from + count - 1; k >= from; --k)
            for (int j = k; j < std::min(k + shift, total - 1); ++j)
                SwapEntries(j, j + 1);
    }
    return result;
}

void CCompressMenuDialog::SwapEntries(int a, int b)
{
    if (a == b)
        return;
    int low = std::min(a, b), high = std::max(a, b);
    std::string lowText = m_list.GetText(low), highText = m_list.GetText(high);
    void* lowLink = m_list.GetItemDataPtr(low);
    void* highLink = m_list.GetItemDataPtr(high);

    // The higher entry is deleted first so that low still names the right one, and the lower is
    // inserted first so that high lands at its old index. Texts and pointers were read before, as
    // deletion discards them.
    m_list.DeleteString(high);
    m_list.DeleteString(low);
    m_list.InsertString(low, highText);
    m_list.SetItemDataPtr(low, highLink);
    m_list.InsertString(high, lowText);
    m_list.SetItemDataPtr(high, lowLink);

    // The table follows the list, or entry and slot would no longer name the same recipe.
    std::swap(m_items[a], m_items[b]);
}

void CCompressMenuDialog::OnDefault()
{
    m_description = platform::FromUtf8(kExampleDescription);
    UpdateData(FALSE);
}

std::string CCompressMenuDialog::BrowseDirectory(const std::string& caption, const std::string& current)
{
    // Each chooser starts at the directory that was current when this dialog was constructed, not
    // at the field's present value.
    CDirSelectDialog chooser(caption, m_startDir, this);
    chooser.DoModal();
    // A chooser that never had a selection (a start directory under no drive, then
    // Cancel) has no path to give; the field keeps its value rather than being emptied.
    return chooser.m_path.empty() ? current : chooser.m_path;
}

void CCompressMenuDialog::OnBrowseSource()
{
    m_source = BrowseDirectory(platform::FromUtf8("保存元のディレクトリ"), m_source);
    UpdateData(FALSE);
}

void CCompressMenuDialog::OnBrowseDestination()
{
    m_destination = BrowseDirectory(platform::FromUtf8("保存先のディレクトリ"), m_destination);
    UpdateData(FALSE);
}

void CCompressMenuDialog::OnOK()
{
    // No selection change follows the last edits, so they are stored here, while the controls can
    // still be read.
    if (m_current != -1)
        StoreEntry(m_current);
    CDialog::OnOK();
}
