/*
 * Lets the user pick a directory from a tree of drives that is filled one level at a time. Each
 * tree item owns a heap string with its full path, ending in a backslash, and OnNotify reads that
 * string, frees it and triggers the listing. m_path follows the selection, while m_editChanged
 * tells OnOK whether the path box still has to be walked into the tree by SelectPath before the
 * dialog may close. The drives must be inserted before that walk, since it searches the items
 * already there.
 */
#include "dirsel/dir_select_dialog.h"

#include <cerrno>
#include <vector>

#include "dirsel/new_dir_dialog.h"
#include "framework/connection_dialog.h"
#include "framework/data_exchange.h"
#include "framework/message_box.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/file_ops.h"
#include "platform/listing.h"
#include "platform/text.h"
#include "res/bitmaps.h"
#include "res/dialog_templates.h"

namespace {

// An item's lParam is the address of a string allocated for that item alone, or 0 once
// FreeAllItems has taken it; 0 gives a null pointer here.
std::string* PathOf(LPARAM data) { return reinterpret_cast<std::string*>(data); }

bool IsTreeAct(int code)
{
    switch (code) {
    case NM_CLICK:
    case NM_DBLCLK:
    case NM_RCLICK:
    case TVN_SELCHANGING:
    case TVN_SELCHANGED:
    case TVN_ITEMEXPANDING:
    case TVN_ITEMEXPANDED:
    case TVN_DELETEITEM:
    case TVN_KEYDOWN:
        return true;
    default:
        return false;
    }
}

}  // namespace

CDirSelectDialog::CDirSelectDialog(const std::string& title, const std::string& initialPath,
                                   CWnd* parent)
    : CDialog(res::IDD_DIRSELECT, parent), m_initialPath(initialPath), m_title(title)
{
    // Typing only raises the flag; the text is not read until OnOK asks for it.
    AddHandler(kPathEdit, ControlEvent::EditChange, [this] { m_editChanged = 1; });
    AddHandler(kNetworkButton, ControlEvent::Clicked, [this] { OnNetwork(); });
    AddHandler(kCreateDirButton, ControlEvent::Clicked, [this] { OnCreateDir(); });
}

CDirSelectDialog::~CDirSelectDialog()
{
    // If DestroyWindow has emptied the tree already, the walk finds no items, so a second run
    // frees nothing twice.
    FreeAllItems();
    // The image list goes before the tree (member order); the tree must not keep it.
    m_tree.SetImageList(nullptr, TVSIL_NORMAL);
}

void CDirSelectDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, kTree, m_tree);
    // The path box is only read here; the dialog sets it itself.
    if (pDX->m_bSaveAndValidate)
        DDX_Text(pDX, kPathEdit, m_path);
}

BOOL CDirSelectDialog::OnInitDialog()
{
    CDialog::OnInitDialog();

    // The images must be in the list before any item is inserted, because items store the indexes
    // that Add returns.
    m_imageList.Create(res::kPictureWidth, res::kPictureHeight, ILC_COLOR | ILC_MASK, 10, 0);
    m_driveImage[platform::DRIVE_UNKNOWN] = m_imageList.Add(res::IDB_DRIVE_UNKNOWN);
    m_driveImage[platform::DRIVE_CDROM] = m_imageList.Add(res::IDB_DRIVE_CDROM);
    m_driveImage[platform::DRIVE_REMOVABLE] = m_imageList.Add(res::IDB_DRIVE_REMOVABLE);
    m_driveImage[platform::DRIVE_FIXED] = m_imageList.Add(res::IDB_DRIVE_FIXED);
    m_driveImage[platform::DRIVE_REMOTE] = m_imageList.Add(res::IDB_DRIVE_REMOTE);
    m_driveImage[platform::DRIVE_RAMDISK] = m_imageList.Add(res::IDB_DRIVE_RAMDISK);
    m_folderImage[kClosed] = m_imageList.Add(res::IDB_FOLDER_CLOSED);
    m_folderImage[kOpen] = m_imageList.Add(res::IDB_FOLDER_OPEN);
    m_folderImage[kClosedSelected] = m_imageList.Add(res::IDB_FOLDER_CLOSED_SELECTED);
    m_folderImage[kOpenSelected] = m_imageList.Add(res::IDB_FOLDER_OPEN_SELECTED);
    m_tree.SetImageList(&m_imageList, TVSIL_NORMAL);

    // Kept so that OnNetwork can tell a newly connected drive from those already shown.
    m_driveMask = platform::GetLogicalDrives();
    bool removableSeen = false;
    for (int i = 0; i < platform::kDriveLetters; ++i) {
        // Bit 0 stands for A:, so a mask of binary 1100 gives C: and D:.
        if (!(m_driveMask & (1u << i)))
            continue;
        unsigned type = InsertDriveItem(static_cast<char>('A' + i));
        if (type == platform::DRIVE_FIXED || (type == platform::DRIVE_REMOVABLE && !removableSeen)) {
            if (type == platform::DRIVE_REMOVABLE)
                removableSeen = true;
            m_tree.SelectItem(nullptr);
        }
    }

    // The walk starts from the drive items inserted above. An empty initial path matches nothing
    // and leaves box and selection alone.
    SelectPath(m_initialPath);

    SetWindowText(m_title);
    GotoDlgCtrl(&m_tree);
    // FALSE keeps the focus just given to the tree; TRUE would let the dialog set it to its first
    // control.
    return FALSE;
}

// The item takes over the path string: for C it shows C: but carries C:\, the form that
// InsertDirItem extends and SelectPath compares with.
unsigned CDirSelectDialog::InsertDriveItem(char letter)
{
    std::string path = std::string(1, letter) + ":\\";
    std::string text = std::string(1, letter) + ":";
    unsigned type = platform::GetDriveTypeA(path);
    // m_driveImage has seven slots, 0 to 6; a type beyond them gets the picture for an unknown
    // drive.
    int image = m_driveImage[type < 7 ? type : platform::DRIVE_UNKNOWN];

    TVINSERTSTRUCTA insert;
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
    insert.item.pszText = text;
    insert.item.iImage = image;
    insert.item.iSelectedImage = image;
    // Claims children without looking at the disk, so that the item can be expanded; FillChildren
    // takes the claim back if none turn up.
    insert.item.cChildren = 1;
    auto* data = new std::string(path);
    insert.item.lParam = reinterpret_cast<LPARAM>(data);
    HTREEITEM item = m_tree.InsertItem(&insert);
    if (!item) {
        // No item exists, so no deletion notification would free the string.
        delete data;
        return type;
    }
    // A letter alone does not say which folder it is.
    m_tree.SetItemToolTip(item, platform::NativeRoot(letter));
    return type;
}

HTREEITEM CDirSelectDialog::InsertDirItem(HTREEITEM parent, const std::string& name)
{
    TVINSERTSTRUCTA insert;
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
    insert.item.pszText = name;
    insert.item.iImage = m_folderImage[kClosed];
    insert.item.iSelectedImage = m_folderImage[kClosedSelected];
    insert.item.cChildren = 1;
    auto* data = new std::string(ItemPath(parent) + name + "\\");
    insert.item.lParam = reinterpret_cast<LPARAM>(data);
    HTREEITEM item = m_tree.InsertItem(&insert);
    if (!item)
        delete data;
    return item;
}

void CDirSelectDialog::FillChildren(HTREEITEM item)
{
    // Deleting the children frees their paths through the deletion notification.
    while (HTREEITEM child = m_tree.GetChildItem(item))
        if (!m_tree.DeleteItem(child))
            break;

    int found = 0;
    platform::DirectoryListing listing;
    if (listing.Open(ItemPath(item))) {
        platform::DirEntry entry;
        while (listing.Next(entry)) {
            if (entry.name == "." || entry.name == "..")
                continue;
            if (!(entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY))
                continue;
            InsertDirItem(item, std::string(entry.name));
            ++found;
        }
        listing.Close();
    }
    // Nothing was found or the listing did not open; both are treated alike, and the item loses
    // its expand button.
    if (found == 0) {
        TVITEMA tvi;
        tvi.mask = TVIF_CHILDREN;
        tvi.hItem = item;
        tvi.cChildren = 0;
        m_tree.SetItem(&tvi);
    }
}

// Runs before the tree opens the item, so the children are in place when it does. Collapsing
// leaves them in the tree until the next expansion replaces them.
void CDirSelectDialog::OnItemExpanding(const NMTREEVIEWA& nm)
{
    HTREEITEM item = nm.itemNew.hItem;
    // Drives sit at the root level and have no parent; they keep their drive picture whether open
    // or closed.
    bool isDirectory = static_cast<bool>(m_tree.GetParentItem(item));
    if (nm.action & TVE_EXPAND) {
        FillChildren(item);
        if (isDirectory)
            m_tree.SetItemImage(item, m_folderImage[kOpen], m_folderImage[kOpenSelected]);
    } else if (isDirectory) {
        m_tree.SetItemImage(item, m_folderImage[kClosed], m_folderImage[kClosedSelected]);
    }
}

BOOL CDirSelectDialog::OnNotify(int controlId, NMTREEVIEWA& nm, LRESULT* result)
{
    if (controlId != kTree)
        return CDialog::OnNotify(controlId, nm, result);

    // What the user does in the tree (clicks, selections, expansions, deletions, keys)
    // makes the path box no longer the user's own typing. The focus leaving or entering the
    // tree is no such act: a click on OK takes the focus first.
    if (IsTreeAct(nm.hdr.code))
        m_editChanged = 0;
    *result = 0;
    // The result of 0 set above lets the tree go on with an expansion; a nonzero one would forbid
    // it.
    switch (nm.hdr.code) {
    case TVN_ITEMEXPANDING:
        OnItemExpanding(nm);
        return TRUE;
    case TVN_SELCHANGED:
        // A cleared selection has no path to show; the last one stays.
        if (nm.itemNew.hItem && m_tree.GetItemData(nm.itemNew.hItem)) {
            // SetPathText raises m_editChanged again after it was cleared above, so showing a new
            // selection ends with the flag at 1.
            m_path = ItemPath(nm.itemNew.hItem);
            SetPathText(m_path);
        }
        return TRUE;
    case TVN_DELETEITEM:
        // Covers single deletions, such as those in FillChildren. After FreeAllItems the value is
        // 0, and deleting a null pointer does nothing.
        delete PathOf(nm.itemOld.lParam);
        return TRUE;
    default:
        return CDialog::OnNotify(controlId, nm, result);
    }
}

void CDirSelectDialog::SetPathText(const std::string& text)
{
    if (CWnd* edit = GetDlgItem(kPathEdit))
        edit->SetWindowText(text);
    // Any change of the box counts, the dialog's own as well.
    m_editChanged = 1;
}

std::string CDirSelectDialog::ItemPath(HTREEITEM item) const
{
    const std::string* path = PathOf(static_cast<LPARAM>(m_tree.GetItemData(item)));
    return path ? *path : std::string();
}

int CDirSelectDialog::SelectPath(const std::string& path)
{
    std::string rest = platform::ToUpperSingleByte(path);
    if (!rest.empty() && platform::FindLastChar(rest, '\\') != rest.size() - 1)
        rest += '\\';

    // The deepest item matched so far; null means the search is still among the drives.
    HTREEITEM current = nullptr;
    std::string prefix;
    bool matchedAll = true;
    std::size_t pos = 0;
    while (pos < rest.size()) {
        prefix.append(platform::NextProgramPart(rest, pos, '\\'));
        prefix += '\\';

        HTREEITEM match = nullptr;
        for (HTREEITEM child = m_tree.GetChildItem(current ? current : TVI_ROOT); child;
             child = m_tree.GetNextSiblingItem(child)) {
            if (platform::ToUpperSingleByte(ItemPath(child)) == prefix) {
                match = child;
                break;
            }
        }
        if (!match) {
            matchedAll = false;
            break;
        }
        // Must come before the next round: items are inserted without children, and the expanding
        // notification makes FillChildren supply the ones searched next.
        m_tree.Expand(match, TVE_EXPAND);
        current = match;
        // Shows the upper-case prefix for now; a change of selection below replaces it with the
        // item's own path.
        SetPathText(prefix);
    }

    // Matching not even a drive keeps the previous selection and the box's text.
    if (current) {
        m_tree.SelectSetFirstVisible(current);
        m_tree.SelectItem(current);
    }
    return matchedAll && current ? 1 : 0;
}

// With the box changed, OK only walks the tree to the typed text and the dialog stays open; the
// next OK closes it unless the flag was raised again in between.
void CDirSelectDialog::OnOK()
{
    if (m_editChanged) {
        UpdateData(TRUE);
        SelectPath(m_path);
        // Cleared last, because SetPathText raises the flag during the walk; cleared earlier, the
        // next OK would walk the tree again.
        m_editChanged = 0;
        return;
    }
    CDialog::OnOK();
}

void CDirSelectDialog::OnNetwork()
{
    if (WNetConnectionDialog(this, RESOURCETYPE_DISK) != 0)
        return;
    uint32_t mask = platform::GetLogicalDrives();
    for (int i = 0; i < platform::kDriveLetters; ++i) {
        uint32_t bit = 1u << i;
        // A bit set now but not in the kept mask is a new drive: from binary 0100 to 1100, bit 3
        // is new and D: is appended.
        if ((mask & bit) && !(m_driveMask & bit)) {
            InsertDriveItem(static_cast<char>('A' + i));
            break;
        }
    }
    m_driveMask = mask;
}

// Answers the message to show, or an empty string for a usable name. A zero byte is refused too,
// since it would end the name early wherever the path is read as a C string.
std::string CDirSelectDialog::RefuseNewDirName(const std::string& name)
{
    if (name.empty())
        return platform::FromUtf8("ﾃﾞｨﾚｸﾄﾘ名を入力してください");
    // One name below the selected directory: no path, no way up or out of it.
    if (platform::FindChar(name, '\\') != std::string::npos ||
        platform::FindChar(name, '/') != std::string::npos ||
        name.find('\0') != std::string::npos || name == "." || name == "..")
        return platform::FromUtf8("ﾃﾞｨﾚｸﾄﾘ名に \\ / や . .. は使えません");
    return {};
}

void CDirSelectDialog::OnCreateDir()
{
    // A new directory needs a parent; with nothing selected the name is not even asked for.
    HTREEITEM selected = m_tree.GetSelectedItem();
    if (!selected)
        return;

    CNewDirDialog dialog(this);
    if (dialog.DoModal() != IDOK)
        return;
    const std::string& name = dialog.m_name;

    std::string reason = RefuseNewDirName(name);
    if (reason.empty() && !platform::CreateDirectoryA(ItemPath(selected) + name)) {
        switch (platform::GetLastError()) {
        case EEXIST:
            reason = platform::FromUtf8("同じ名前のﾌｧｲﾙかﾃﾞｨﾚｸﾄﾘが既にあります");
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            reason = platform::FromUtf8("ﾃﾞｨﾚｸﾄﾘを作成する権限がありません");
            break;
        case ENAMETOOLONG:
            reason = platform::FromUtf8("ﾃﾞｨﾚｸﾄﾘ名が長すぎます");
            break;
        case ENOSPC:
        case EDQUOT:
            reason = platform::FromUtf8("ﾃﾞｨｽｸに空きがありません");
            break;
        default:
            reason = platform::FromUtf8("ﾃﾞｨﾚｸﾄﾘを作成できませんでした");
            break;
        }
    }
    if (!reason.empty()) {
        AfxMessageBox(reason, MB_OK | MB_ICONEXCLAMATION);
        return;
    }

    // Adds the item without listing the directory again. If the parent is expanded later,
    // FillChildren replaces its children from the disk, so the name does not appear twice.
    InsertDirItem(selected, name);
    // The insertion appends at the end, so sorting puts the new name in its place.
    m_tree.SortChildren(selected);
}

void CDirSelectDialog::FreeAllItems()
{
    // Walk every item, depth first, without relying on notifications reaching a
    // dialog that is going away.
    std::vector<HTREEITEM> stack;
    for (HTREEITEM item = m_tree.GetChildItem(TVI_ROOT); item; item = m_tree.GetNextSiblingItem(item))
        stack.push_back(item);
    while (!stack.empty()) {
        HTREEITEM item = stack.back();
        stack.pop_back();
        // No item is removed during the walk, so the handles on the stack stay valid.
        for (HTREEITEM child = m_tree.GetChildItem(item); child; child = m_tree.GetNextSiblingItem(child))
            stack.push_back(child);
        delete PathOf(static_cast<LPARAM>(m_tree.GetItemData(item)));
        // Zero stops the deletions that follow from freeing the string a second time, and keeps a
        // selection change from reading a freed path.
        m_tree.SetItemData(item, 0);
    }
    m_tree.DeleteAllItems();
}

BOOL CDirSelectDialog::DestroyWindow()
{
    // Has to come first: the walk needs the tree control, which goes away with the dialog's
    // window.
    FreeAllItems();
    return CDialog::DestroyWindow();
}
