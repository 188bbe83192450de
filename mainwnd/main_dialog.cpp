/*
 * Sets up the main window, answers its tree's notifications and takes it down again. OnInitDialog
 * starts a thread that runs InitializeMainWindow, so menus, pictures, position, font and drive
 * items appear while the window already answers. That thread sets m_initializing to 0 last, and
 * handlers elsewhere test it before using what the thread makes. Notifications keep m_selection
 * current, release nodes along with their items and start scans. DestroyWindow waits for the
 * initialisation thread, the compressions and the scanners before it empties the tree; the
 * destructor then saves the compress items and frees the rest.
 */
#include "mainwnd/main_dialog.h"

#include <cstring>

#include "framework/app.h"
#include "framework/data_exchange.h"
#include "framework/message_box.h"
#include "framework/ui_thread.h"
#include "mainwnd/thread_wait_dialog.h"
#include "ops/compress_item.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "res/bitmaps.h"
#include "sizes/dir_node.h"
#include "sizes/drive_info.h"
#include "sizes/gauge.h"
#include "sizes/sort_order.h"
#include "sizes/view_settings.h"

namespace {

constexpr int IDD_MAIN_WINDOW = 102;

// Never dereferenced: only its address marks a slot whose scanner is being made.
char g_startingMarker;

const char* const kRefusedWhileCompressing = "圧縮中です終了できません";

}  // namespace

CSearchThread* CMainDialog::StartingMarker()
{
    // The address of a separate object cannot equal a real scanner's, so one atomic pointer can
    // tell all three slot states apart. Compare a slot with this before calling through it, as
    // RemoveItem does.
    return reinterpret_cast<CSearchThread*>(&g_startingMarker);
}

CMainDialog::CMainDialog() : CDialog(IDD_MAIN_WINDOW, nullptr)
{
    m_appIcon = res::IconXpm(res::IDI_APP);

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
    // The table owns its items through raw pointers. They are deleted only after the save, which
    // reads them.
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
    // Until this has attached the control, m_tree.IsWindow() is false, and LayoutControls and
    // OnMove stop after their base call.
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
    CreatePopupMenus();
    LoadCompressMenu();
    // The order that carries the check mark.
    SetSortOrder(CompareByName);
    m_rescanEvent = std::make_unique<platform::Event>(false, false);
    // Needed before AddDriveItems: each drive item copies its picture index from m_driveImage,
    // which holds only zeros until then.
    CreateImages();
    m_tree.SetImageList(&m_imageList, TVSIL_NORMAL);
    SetIcon(m_appIcon, TRUE);
    SetIcon(m_appIcon, FALSE);
    // Comes before the font, because ApplyFont reads the outer size and sets it again.
    RestoreWindowRect();
    // Nothing is selected yet.
    if (CWnd* deleteButton = GetDlgItem(IDC_DELETE))
        deleteButton->EnableWindow(FALSE);
    RestoreStoredFont();
    AddDriveItems();
    // Stays last: from here on moves and sizes are recorded, and the font, compress menu and
    // network drive commands act.
    m_initializing.store(0);
}

void CMainDialog::CreatePopupMenus()
{
    CWinApp& app = *AfxGetApp();
    CreateSortMenu();
    int storedRootFormat = app.GetProfileInt("Form", "RootFormat", 0);
    CreateViewMenu(storedRootFormat);
    // A stored value outside the range, such as 7, leaves the root format unchanged.
    if (storedRootFormat >= 0 && storedRootFormat <= 2)
        SetRootFormat(storedRootFormat);
    CreateOptionsMenu();
}

void CMainDialog::LoadCompressMenu()
{
    LoadCompressItems();
    // Set only after the load has returned. The destructor joins the thread before reading it, so
    // a plain bool is enough.
    m_compressItemsLoaded = true;
}

// Each index is kept where the labels and items look for it.
void CMainDialog::CreateImages()
{
    // Without an image list every index keeps its initial 0.
    if (!m_imageList.Create(res::kPictureWidth, res::kPictureHeight, ILC_COLOR, 10, 0))
        return;
    // Drive type 1 has no row, so its index stays 0, which is the first picture added. Keep the
    // unknown drive's picture in front.
    struct {
        int bitmap;
        int* index;
    } const images[] = {
        {res::IDB_DRIVE_UNKNOWN, &m_driveImage[platform::DRIVE_UNKNOWN]},
        {res::IDB_DRIVE_CDROM, &m_driveImage[platform::DRIVE_CDROM]},
        {res::IDB_DRIVE_REMOVABLE, &m_driveImage[platform::DRIVE_REMOVABLE]},
        {res::IDB_DRIVE_FIXED, &m_driveImage[platform::DRIVE_FIXED]},
        {res::IDB_DRIVE_REMOTE, &m_driveImage[platform::DRIVE_REMOTE]},
        {res::IDB_DRIVE_RAMDISK, &m_driveImage[platform::DRIVE_RAMDISK]},
        {res::IDB_GAUGE_0, &m_gaugeImage[0]},
        {res::IDB_GAUGE_1, &m_gaugeImage[1]},
        {res::IDB_GAUGE_2, &m_gaugeImage[2]},
        {res::IDB_GAUGE_3, &m_gaugeImage[3]},
        {res::IDB_GAUGE_4, &m_gaugeImage[4]},
        {res::IDB_GAUGE_5, &m_gaugeImage[5]},
        {res::IDB_GAUGE_6, &m_gaugeImage[6]},
        {res::IDB_GAUGE_7, &m_gaugeImage[7]},
        {res::IDB_GAUGE_8, &m_gaugeImage[8]},
        {res::IDB_GAUGE_9, &m_gaugeImage[9]},
        {res::IDB_GAUGE_10, &m_gaugeImage[10]},
        {res::IDB_PENDING, &m_pendingImage},
    };
    for (const auto& image : images)
        *image.index = m_imageList.Add(image.bitmap);
}

int CMainDialog::GaugeImage(double percent) const { return GaugeImageFor(m_gaugeImage, percent); }

// The moves and sizes this causes record nothing yet: the window is still being set up.
void CMainDialog::RestoreWindowRect()
{
    CWinApp& app = *AfxGetApp();
    // OnMove compares against the same keys with the same default of 100. If the defaults
    // differed, a first start with nothing stored could be recorded as a move.
    int x = app.GetProfileInt("WindowPos", "x", 100);
    int y = app.GetProfileInt("WindowPos", "y", 100);
    int cx = app.GetProfileInt("WindowPos", "cx", 400);
    int cy = app.GetProfileInt("WindowPos", "cy", 300);
    SetWindowPos(nullptr, x, y, cx, cy, SWP_NOZORDER);
}

void CMainDialog::RestoreStoredFont()
{
    LOGFONTA lf{};
    // With no stored font the controls keep the template's, and LayoutControls takes the button
    // size from the template too.
    if (!LoadTreeFont(lf))
        return;
    m_treeFont = std::make_unique<CFont>();
    m_treeFont->CreateFontIndirect(&lf);
    m_tree.SetFont(m_treeFont.get(), TRUE);
    // This makes a second font from the same data and sets it on the tree as well as the buttons,
    // so the tree ends up using m_controlFont.
    ApplyFont(lf);
}

// One item per drive, in letter order.
void CMainDialog::AddDriveItems()
{
    m_driveMask = platform::GetLogicalDrives();
    BuildDriveTable(m_driveMask);
    bool selectionCleared = false;
    for (int i = 0; i < platform::kDriveLetters; ++i) {
        // Bit i stands for the letter 'A' + i: a mask of 0x0C passes for i = 2 and 3, giving C and
        // D.
        if (!(m_driveMask & (1u << i)))
            continue;
        unsigned type = AddDriveItem(std::string(1, char('A' + i)));
        // A fixed drive clears the selection each time, a removable one only if no earlier drive
        // did. With A removable, C fixed and E removable, it is cleared after A and C but not
        // after E.
        if (type == platform::DRIVE_FIXED || (type == platform::DRIVE_REMOVABLE && !selectionCleared)) {
            m_tree.SelectItem(nullptr);
            selectionCleared = true;
        }
    }
}

BOOL CMainDialog::OnNotify(int controlId, NMTREEVIEWA& nm, LRESULT* result)
{
    // By the code alone: the tree is the only control that notifies.
    switch (nm.hdr.code) {
    case TVN_DELETEITEM:
        // Items removed under a running scanner arrive here with 0, since DetachNodes has already
        // taken their nodes off for DeferRelease.
        CDirNode::Release(reinterpret_cast<CDirNode*>(nm.itemOld.lParam));
        break;
    case TVN_SELCHANGED:
        // Kept whole, because the delete button and the compress entries later take the node and
        // the item handle from itemNew.
        m_selection = nm;
        if (CWnd* deleteButton = GetDlgItem(IDC_DELETE))
            deleteButton->EnableWindow(TRUE);
        break;
    case NM_RCLICK:
        // The initialisation thread makes the event, so a click can arrive before it exists.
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
    // The + 1 rounds an odd remainder up: a width of 161 with a 32-pixel icon gives 130 / 2 = 65.
    int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(x, y, m_appIcon);
}

bool CMainDialog::RefuseWhileCompressing()
{
    if (m_runningCompressions.load() == 0)
        return false;
    AfxMessageBox(platform::FromUtf8(kRefusedWhileCompressing), MB_OK | MB_ICONEXCLAMATION);
    return true;
}

void CMainDialog::OnOK()
{
    // Refusing skips the base call, so the dialog stays open. DestroyWindow does not ask; it waits
    // for the compressions instead.
    if (!RefuseWhileCompressing())
        CDialog::OnOK();
}

void CMainDialog::OnCancel()
{
    if (!RefuseWhileCompressing())
        CDialog::OnCancel();
}

void CMainDialog::OnClose()
{
    if (!RefuseWhileCompressing())
        CDialog::OnClose();
}

void CMainDialog::WaitForInitialization()
{
    // There is no thread if OnInitDialog never ran.
    if (!m_initThread)
        return;
    // The thread's calls into the UI thread must keep being served while we wait.
    while (!m_initThread->IsFinished())
        ProcessUiEvents(10);
    m_initThread->Join();
}

BOOL CMainDialog::DestroyWindow()
{
    // The initialisation thread adds items and a compression can have them removed through
    // RemoveItemOfPath, so both must have ended before the tree is emptied.
    WaitForInitialization();
    m_compressionRunner.WaitForRunThreads();

    // Stop every scanner and wait, serving their tree requests, until all slots are empty.
    CThreadWaitDialog wait(m_scanners, kScannerSlotCount, this);
    wait.DoModal();

    // Every node goes with its item.
    m_tree.DeleteAllItems();
    // Emptying the tree sends TVN_DELETEITEM for each item, and OnNotify releases its node. This
    // has to happen before the base call, which destroys the tree's window.
    CDirNode::FreeReleased();

    return CDialog::DestroyWindow();
}
