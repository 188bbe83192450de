// The main window's button handlers and command handling: the deletion, the view, sort and
// options popups, the font, compress menu editor and network drive commands, and the compress
// entries.
#include <cstdlib>
#include <string>

#include "framework/app.h"
#include "framework/connection_dialog.h"
#include "framework/font.h"
#include "mainwnd/main_dialog.h"
#include "mainwnd/menu_ids.h"
#include "ops/compress_item.h"
#include "ops/compress_menu_dialog.h"
#include "ops/directory_deletion.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "res/dialog_templates.h"
#include "sizes/dir_node.h"
#include "sizes/drive_info.h"
#include "sizes/sort_order.h"
#include "sizes/tree_passes.h"
#include "sizes/view_settings.h"

namespace {

constexpr int IDD_MAIN_WINDOW = 102;

// Sets the mark on chosen and takes it from the other entries of its group.
template <std::size_t N>
void CheckOneOf(CMenu& menu, const UINT (&group)[N], UINT chosen)
{
    for (UINT id : group)
        menu.CheckMenuItem(id, id == chosen ? MF_CHECKED : MF_UNCHECKED);
}

constexpr UINT kSortGroup[] = {ID_SORT_BY_SIZE, ID_SORT_BY_NAME};
constexpr UINT kDisplayGroup[] = {ID_VIEW_PERCENT, ID_VIEW_MEGABYTES, ID_VIEW_KILOBYTES};

// The template's font, which every control uses until a font is applied. Its height follows
// the dialog manager's rule for a 96-dpi screen.
LOGFONTA TemplateFont()
{
    LOGFONTA lf{};
    if (const res::DialogTemplate* tpl = res::FindDialogTemplate(IDD_MAIN_WINDOW)) {
        lf.lfHeight = -((tpl->pointSize * 96 + 36) / 72);
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        SetFaceName(lf, platform::FromUtf8(tpl->fontFace));
    }
    return lf;
}

}  // namespace

void CMainDialog::ShowPopupAtButton(int buttonId, CMenu& menu)
{
    // Before the initialisation has made the popup, the button does nothing.
    if (!menu.IsCreated())
        return;
    CWnd* button = GetDlgItem(buttonId);
    if (!button)
        return;
    RECT rect;
    button->GetWindowRect(&rect);
    menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_LEFTBUTTON, rect.right, rect.top, this);
}

void CMainDialog::OnViewButton() { ShowPopupAtButton(IDC_VIEW, m_viewMenu); }
void CMainDialog::OnSortButton() { ShowPopupAtButton(IDC_SORT, m_sortMenu); }
void CMainDialog::OnOptionsButton() { ShowPopupAtButton(IDC_OPTIONS, m_optionsMenu); }
void CMainDialog::OnCompressButton() { ShowPopupAtButton(IDC_COMPRESS, m_compressMenu); }
void CMainDialog::OnDeleteButton()
{
    auto* node = reinterpret_cast<CDirNode*>(m_selection.itemNew.lParam);
    if (node && CDirectoryDeletion(this).ConfirmAndDelete(node->GetPath()))
        RemoveSelectedItem();
}

void CMainDialog::OnHelpButton() { AfxGetApp()->WinHelp(0, HELP_CONTEXT); }

BOOL CMainDialog::OnCommand(UINT commandId)
{
    const UINT id = commandId & 0xFFF0;
    switch (id) {
    case ID_SORT_BY_SIZE:
    case ID_SORT_BY_NAME:
        SetSortOrder(id == ID_SORT_BY_SIZE ? CompareBySize : CompareByName);
        CheckOneOf(m_sortMenu, kSortGroup, id);
        ResortTree(m_tree, nullptr);
        break;
    case ID_VIEW_PERCENT:
    case ID_VIEW_MEGABYTES:
    case ID_VIEW_KILOBYTES:
        SetDisplayMode(id == ID_VIEW_PERCENT     ? DisplayMode::Percent
                       : id == ID_VIEW_MEGABYTES ? DisplayMode::Megabytes
                                                 : DisplayMode::Kilobytes);
        CheckOneOf(m_viewMenu, kDisplayGroup, id);
        RelabelTree(m_tree, nullptr);
        break;
    case ID_ROOT_FORMAT_0:
    case ID_ROOT_FORMAT_1:
    case ID_ROOT_FORMAT_2: {
        const int format = static_cast<int>((id - ID_ROOT_FORMAT_0) / 16);
        CheckOneOf(m_viewMenu, kRootFormatIds, id);
        SetRootFormat(format);
        RelabelTree(m_tree, nullptr);
        AfxGetApp()->WriteProfileInt("Form", "RootFormat", format);
        break;
    }
    case ID_OPTIONS_FONT:
        OnFontCommand();
        break;
    case ID_OPTIONS_COMPRESS_MENU:
        OnEditCompressMenuCommand();
        break;
    case ID_OPTIONS_NETWORK_DRIVE:
        OnNetworkDriveCommand();
        break;
    default:
        if (id >= ID_COMPRESS_FIRST && id <= ID_COMPRESS_LAST && IsInitialized()) {
            // Only a node whose item is still alive: the selection record may outlive an
            // item that a rescan or a deletion has removed.
            auto* node = reinterpret_cast<CDirNode*>(m_selection.itemNew.lParam);
            const int slot = static_cast<int>((id - ID_COMPRESS_FIRST) / 16);
            if (node && m_tree.GetItemData(m_selection.itemNew.hItem) == DWORD_PTR(node) &&
                m_compressItems[slot])
                m_compressionRunner.StartCompression(m_compressItems[slot], node);
        }
        break;
    }
    // Then the normal routing: the buttons, OK and cancel.
    return CDialog::OnCommand(commandId);
}

void CMainDialog::OnFontCommand()
{
    // The fonts are still being set up by the initialisation thread.
    if (!IsInitialized())
        return;

    // The dialog starts from the font the tree uses now.
    LOGFONTA lf{};
    const CFont* current = m_tree.GetFont();
    if (!current || !current->GetLogFont(&lf))
        lf = TemplateFont();

    if (!ChooseFont(this, lf))
        return;

    m_treeFont = std::make_unique<CFont>();
    m_treeFont->CreateFontIndirect(&lf);
    m_tree.SetFont(m_treeFont.get(), TRUE);

    SaveTreeFont(lf);

    // The buttons take the same font and are sized by it.
    ApplyFont(lf);
}

void CMainDialog::OnEditCompressMenuCommand()
{
    // The table is filled by the initialisation thread.
    if (!IsInitialized())
        return;

    // The editor changes the table in place.
    CCompressMenuDialog editor(m_compressItems, kCompressItemCount, nullptr);
    editor.DoModal();

    // OK or cancel alike: the popup and the settings follow the table.
    BuildCompressPopup();
    SaveCompressItems();
}

void CMainDialog::OnNetworkDriveCommand()
{
    // The drive mask and the top-level items are made by the initialisation thread.
    if (!IsInitialized())
        return;

    if (WNetConnectionDialog(this, RESOURCETYPE_DISK) != NO_ERROR)
        return;

    const uint32_t mask = platform::GetLogicalDrives();

    // Only the lowest new letter gets an item; it goes to the end of the top level.
    for (int i = 0; i < platform::kDriveLetters; ++i) {
        const uint32_t bit = 1u << i;
        if ((mask & bit) && !(m_driveMask & bit)) {
            BuildDriveTable(bit);
            AddDriveItem(std::string(1, char('A' + i)));
            break;
        }
    }

    // Every new letter counts as known, also those that got no item.
    m_driveMask = mask;
}
