// TEMPORARY: weak stand-ins for members other files implement, so the program links while
// that code lands. Each owner deletes its block when its real definition is in.
#include "app/main_app.h"
#include "mainwnd/main_dialog.h"

// A weak definition gives way to an ordinary one of the same member without a duplicate-symbol
// error, so a block left in after its real code arrives has no effect. Signatures must still match
// the class declarations, or the compiler rejects them.
#define PENDING __attribute__((weak))

// app/profile_ops.cpp
PENDING int CMainApp::GetProfileInt(const std::string&, const std::string&, int d) { return d; }
// Reads hand back the caller's default: LoadCompressItems asks for CountOfItem with default 0,
// gets 0 and so sets up its two start-up recipes.
PENDING std::string CMainApp::GetProfileString(const std::string&, const std::string&, const std::string& d) { return d; }
// The false result tells a caller that nothing was stored.
PENDING bool CMainApp::WriteProfileInt(const std::string&, const std::string&, int) { return false; }
PENDING bool CMainApp::WriteProfileString(const std::string&, const std::string&, const std::string&) { return false; }

// mainwnd/commands.cpp
PENDING void CMainDialog::CreateSortMenu() {}
PENDING void CMainDialog::CreateViewMenu(int) {}
PENDING void CMainDialog::CreateOptionsMenu() {}
// The id goes on to CDialog, so the base class's command handling still runs.
PENDING BOOL CMainDialog::OnCommand(UINT id) { return CDialog::OnCommand(id); }
PENDING void CMainDialog::OnViewButton() {}
PENDING void CMainDialog::OnSortButton() {}
PENDING void CMainDialog::OnOptionsButton() {}
PENDING void CMainDialog::OnCompressButton() {}
PENDING void CMainDialog::OnHelpButton() {}
PENDING void CMainDialog::OnFontCommand() {}
PENDING void CMainDialog::OnEditCompressMenuCommand() {}
PENDING void CMainDialog::OnNetworkDriveCommand() {}
PENDING void CMainDialog::ShowPopupAtButton(int, CMenu&) {}

// mainwnd/layout.cpp
PENDING void CMainDialog::ApplyFont(const LOGFONTA&) {}
PENDING void CMainDialog::LayoutControls(UINT type, int cx, int cy) { CDialog::OnSize(type, cx, cy); }
PENDING void CMainDialog::OnMove(int x, int y) { CDialog::OnMove(x, y); }

// sizes/drive_items.cpp
PENDING unsigned CMainDialog::AddDriveItem(const std::string&) { return 0; }
PENDING void CMainDialog::RemoveSelectedItem() {}

// mainwnd/rescan.cpp and thread_wait_dialog.cpp, until the scanner's header is in
#include "mainwnd/thread_wait_dialog.h"
PENDING void CMainDialog::StartDriveScan() {}
PENDING void CMainDialog::CheckForRescan() {}
// Repeats the dialog number that thread_wait_dialog.cpp names IDD_THREAD_WAIT, and sets the same
// members as that constructor.
PENDING CThreadWaitDialog::CThreadWaitDialog(ScannerSlot* slots, int count, CMainDialog* parent)
    : CDialog(131, parent), m_slots(slots), m_count(count), m_owner(parent) {}
PENDING BOOL CThreadWaitDialog::OnInitDialog() { return CDialog::OnInitDialog(); }
// Neither id nor slots are looked at: the first tick to arrive ends the dialog.
PENDING void CThreadWaitDialog::OnTimer(UINT_PTR) { EndDialog(IDOK); }
PENDING void CThreadWaitDialog::OnPaint() {}
