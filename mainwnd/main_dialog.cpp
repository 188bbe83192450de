#include "mainwnd/main_dialog.h"

#include <cstring>

#include "app/main_app.h"
#include "framework/message_box.h"
#include "framework/ui_thread.h"
#include "mainwnd/thread_wait_dialog.h"
#include "ops/compress_item.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "res/bitmaps.h"
#include "sizes/dir_node.h"
#include "sizes/drive_info.h"
#include "sizes/labels.h"
#include "sizes/view_settings.h"

namespace {

constexpr int IDD_MAIN_WINDOW = 102;
constexpr int IDI_APP = 128;

// Never dereferenced: only its address marks a slot whose scanner is being made.
char g_startingMarker;

const char* const kRefusedWhileCompressing = "圧縮中です終了できません";

}  // namespace

CSearchThread* CMainDialog::StartingMarker()
{
    return reinterpret_cast<CSearchThread*>(&g_startingMarker);
}

CMainDialog::CMainDialog() : CDialog(IDD_MAIN_WINDOW, nullptr)
{
    m_appIcon = res::IconXpm(IDI_APP);

    AddHandler(IDC_DELETE, ControlEvent::Clicked, [this] { OnDeleteButton(); });
    AddHandler(IDC_VIEW, ControlEvent::Clicked, [this] { OnViewButton(); });
    AddHandler(IDC_SORT, ControlEvent::Clicked, [this] { OnSortButton(); });
    AddHandler(IDC_OPTIONS, ControlEvent::Clicked, [this] { OnOptionsButton(); });
    AddHandler(IDC_COMPRESS, ControlEvent::Clicked, [this] { OnCompressButton(); });
    AddHandler(IDC_HELPBUTTON, ControlEvent::Clicked, [this] { OnHelpButton(); });
}

CMainDialog::~CMainDialog()
{
    // Never release what the initialisation thread may still be using.
    if (m_initThread)
        m_initThread->Join();

    for (auto& handle : m_watchHandles) {
        if (handle)
            platform::FindCloseChangeNotification(handle);
        handle = nullptr;
    }

    // Saving a table that was never loaded would wipe the stored compress menu.
    if (m_compressItemsLoaded)
        SaveCompressItems();
    for (auto& item : m_compressItems) {
        delete item;
        item = nullptr;
    }

    m_sortMenu.DestroyMenu();
    m_viewMenu.DestroyMenu();
    m_optionsMenu.DestroyMenu();
    m_compressMenu.DestroyMenu();
    m_treeFont.reset();
    m_controlFont.reset();
    m_imageList.DeleteImageList();
    CDirNode::FreeReleased();
}

void CMainDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TREE, m_tree);
}

BOOL CMainDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The window answers the user while the thread fills it.
    m_initThread = platform::CreateThread([this] { InitializeMainWindow(); });
    return TRUE;
}

void CMainDialog::InitializeMainWindow()
{
    CMainApp& app = TheApp();

    // 1-3: the popup menus of the view state and the options.
    CreateSortMenu();
    int storedRootFormat = app.GetProfileInt("Form", "RootFormat", 0);
    CreateViewMenu(storedRootFormat);
    if (storedRootFormat >= 0 && storedRootFormat <= 2)
        SetRootFormat(storedRootFormat);
    CreateOptionsMenu();

    // 4: the compress menu.
    LoadCompressItems();
    m_compressItemsLoaded = true;

    // 5: the order that carries the check mark.
    SetSortOrder(CompareByName);

    // 6
    m_rescanEvent = std::make_unique<platform::Event>(false, false);

    // 7: the images, each index kept where the labels and items look for it.
    if (m_imageList.Create(23, 14, ILC_COLOR, 10, 0)) {
        struct {
            int bitmap;
            int* index;
        } const images[] = {
            {140, &m_driveImage[platform::DRIVE_UNKNOWN]},
            {138, &m_driveImage[platform::DRIVE_CDROM]},
            {136, &m_driveImage[platform::DRIVE_REMOVABLE]},
            {134, &m_driveImage[platform::DRIVE_FIXED]},
            {137, &m_driveImage[platform::DRIVE_REMOTE]},
            {139, &m_driveImage[platform::DRIVE_RAMDISK]},
            {142, &m_gaugeImage[0]},
            {141, &m_gaugeImage[1]},
            {143, &m_gaugeImage[2]},
            {149, &m_gaugeImage[3]},
            {148, &m_gaugeImage[4]},
            {147, &m_gaugeImage[5]},
            {146, &m_gaugeImage[6]},
            {145, &m_gaugeImage[7]},
            {144, &m_gaugeImage[8]},
            {151, &m_gaugeImage[9]},
            {150, &m_gaugeImage[10]},
            {152, &m_pendingImage},
        };
        for (const auto& image : images)
            *image.index = m_imageList.Add(image.bitmap);
    }

    // 8, 9
    m_tree.SetImageList(&m_imageList, TVSIL_NORMAL);
    SetIcon(m_appIcon, TRUE);
    SetIcon(m_appIcon, FALSE);

    // 10: the stored rectangle; the moves and sizes it causes record nothing yet.
    int x = app.GetProfileInt("WindowPos", "x", 100);
    int y = app.GetProfileInt("WindowPos", "y", 100);
    int cx = app.GetProfileInt("WindowPos", "cx", 400);
    int cy = app.GetProfileInt("WindowPos", "cy", 300);
    SetWindowPos(nullptr, x, y, cx, cy, SWP_NOZORDER);

    // 11
    if (CWnd* deleteButton = GetDlgItem(IDC_DELETE))
        deleteButton->EnableWindow(FALSE);

    // 12: a stored font, if any.
    int height = app.GetProfileInt("Font", "lfHeight", 10000);
    if (height != 10000) {
        LOGFONTA lf{};
        lf.lfHeight = height;
        lf.lfWidth = app.GetProfileInt("Font", "lfWidth", 10);
        lf.lfEscapement = app.GetProfileInt("Font", "lfEscapement", 10);
        lf.lfOrientation = app.GetProfileInt("Font", "lfOrientation", 10);
        lf.lfWeight = app.GetProfileInt("Font", "lfWeight", 10);
        lf.lfItalic = BYTE(app.GetProfileInt("Font", "lfItalic", 10));
        lf.lfUnderline = BYTE(app.GetProfileInt("Font", "lfUnderline", 10));
        lf.lfStrikeOut = BYTE(app.GetProfileInt("Font", "lfStrikeOut", 10));
        lf.lfCharSet = BYTE(app.GetProfileInt("Font", "lfCharSet", 10));
        lf.lfOutPrecision = BYTE(app.GetProfileInt("Font", "lfOutPrecision", 10));
        lf.lfClipPrecision = BYTE(app.GetProfileInt("Font", "lfClipPrecision", 10));
        lf.lfQuality = BYTE(app.GetProfileInt("Font", "lfQuality", 10));
        lf.lfPitchAndFamily = BYTE(app.GetProfileInt("Font", "lfPitchAndFamily", 10));
        SetFaceName(lf, app.GetProfileString("Font", "lfFaceName", "abcde"));
        m_treeFont = std::make_unique<CFont>();
        m_treeFont->CreateFontIndirect(&lf);
        m_tree.SetFont(m_treeFont.get(), TRUE);
        ApplyFont(lf);
    }

    // 13: one item per drive, in letter order.
    m_driveMask = platform::GetLogicalDrives();
    BuildDriveTable(m_driveMask);
    bool selectionCleared = false;
    for (int i = 0; i < 26; ++i) {
        if (!(m_driveMask & (1u << i)))
            continue;
        unsigned type = AddDriveItem(std::string(1, char('A' + i)));
        if (type == platform::DRIVE_FIXED || (type == platform::DRIVE_REMOVABLE && !selectionCleared)) {
            m_tree.SelectItem(nullptr);
            selectionCleared = true;
        }
    }

    // 14
    m_initializing.store(0);
}

BOOL CMainDialog::OnNotify(int controlId, NMTREEVIEWA& nm, LRESULT* result)
{
    // By the code alone: the tree is the only control that notifies.
    switch (nm.hdr.code) {
    case TVN_DELETEITEM:
        CDirNode::Release(reinterpret_cast<CDirNode*>(nm.itemOld.lParam));
        break;
    case TVN_SELCHANGED:
        m_selection = nm;
        if (CWnd* deleteButton = GetDlgItem(IDC_DELETE))
            deleteButton->EnableWindow(TRUE);
        break;
    case NM_RCLICK:
        if (m_rescanEvent)
            m_rescanEvent->Set();
        CheckForRescan();
        break;
    case TVN_ITEMEXPANDING:
        CheckForRescan();
        break;
    case NM_DBLCLK:
        StartDriveScan();
        break;
    default:
        break;
    }
    return CDialog::OnNotify(controlId, nm, result);
}

void CMainDialog::OnSize(UINT type, int cx, int cy) { LayoutControls(type, cx, cy); }

void CMainDialog::OnPaint()
{
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    // Minimised: the icon in the middle of the client area.
    RECT client;
    GetClientRect(&client);
    int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(x, y, m_appIcon);
}

void CMainDialog::OnOK()
{
    if (m_runningCompressions.load() > 0) {
        AfxMessageBox(platform::FromUtf8(kRefusedWhileCompressing), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CDialog::OnOK();
}

void CMainDialog::OnCancel()
{
    if (m_runningCompressions.load() > 0) {
        AfxMessageBox(platform::FromUtf8(kRefusedWhileCompressing), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CDialog::OnCancel();
}

void CMainDialog::OnClose()
{
    if (m_runningCompressions.load() > 0) {
        AfxMessageBox(platform::FromUtf8(kRefusedWhileCompressing), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CDialog::OnClose();
}

void CMainDialog::WaitForInitialization()
{
    if (!m_initThread)
        return;
    // The thread's calls into the UI thread must keep being served while we wait.
    while (!m_initThread->IsFinished())
        ProcessUiEvents(10);
    m_initThread->Join();
}

BOOL CMainDialog::DestroyWindow()
{
    WaitForInitialization();

    // 1: stop every scanner and wait, serving their tree requests, until all slots are empty.
    CThreadWaitDialog wait(m_scanners, kSlotCount, this);
    wait.DoModal();

    // 2: every node goes with its item.
    m_tree.DeleteAllItems();
    CDirNode::FreeReleased();

    // 3
    return CDialog::DestroyWindow();
}
