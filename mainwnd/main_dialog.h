#pragma once
// The main window: the tree of drives and directories, the seven buttons, and everything the
// other parts of the program work on (scanner slots, watches, menus, compress items, images,
// fonts, the compression count).
//
// Where the members are implemented:
//   main_dialog.cpp   construction, dialog initialisation, InitializeMainWindow and its steps,
//                     tree notifications, painting, closing, window and object destruction
//   rescan.cpp        StartDriveScan, CheckForRescan
//   commands.cpp      the popup menus (Create*Menu), OnCommand, the button handlers
//   layout.cpp        ApplyFont, LayoutControls, OnMove, the stored tree font
//   drive_items.cpp   AddDriveItem, RemoveSelectedItem, RemoveItemOfPath
//   compress_menu.cpp LoadCompressItems, BuildCompressPopup, SaveCompressItems
// The deletion (CDirectoryDeletion) and the compressions (m_compressionRunner) are ops/'s; the
// window gives the compressions what they need as their CCompressionOwner.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/dialog.h"
#include "framework/font.h"
#include "framework/image_list.h"
#include "framework/menu.h"
#include "framework/thread.h"
#include "framework/tree_ctrl.h"
#include "ops/compress_item.h"
#include "ops/compression_owner.h"
#include "ops/compression_runner.h"
#include "platform/change_watch.h"
#include "platform/sync.h"
#include "sizes/scanner_owner.h"

class CSearchThread;
class CDirNode;

// A drive's scanner slot: empty, the starting marker, or the running scanner. The UI thread
// fills it, the scanner empties it (under m_slotLock) as the last act of its destruction.
// The scanner is made as CSearchThread(owner, &m_scanners[L], &m_tree, startPath, startItem),
// started with CreateThread(), stopped with RequestStop(). It calls
// platform::NoteDirectoryOpened for each directory it opens, before listing it, so the
// drive's change watch covers it.
using ScannerSlot = std::atomic<CSearchThread*>;

// Scanner slots and watch handles, one per drive letter (26 used).
constexpr int kScannerSlotCount = 30;

// Control ids of template 102.
constexpr int IDC_TREE = 1000;
constexpr int IDC_DELETE = 1001;
constexpr int IDC_VIEW = 1003;
constexpr int IDC_SORT = 1006;
constexpr int IDC_OPTIONS = 1008;
constexpr int IDC_COMPRESS = 1009;
constexpr int IDC_HELPBUTTON = 1010;

class CMainDialog : public CDialog, public CScannerOwner, public CCompressionOwner {
public:
    CMainDialog();
    ~CMainDialog() override;

    // What a slot holds while StartDriveScan creates its scanner.
    static CSearchThread* StartingMarker();

    // --- main_dialog.cpp ---
    BOOL OnInitDialog() override;
    // Runs once on the initialisation thread.
    void InitializeMainWindow();
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override;
    BOOL DestroyWindow() override;
    // True once InitializeMainWindow has finished (tests, and closing waits for it).
    bool IsInitialized() const { return m_initializing.load() == 0; }

    // --- rescan.cpp ---
    void StartDriveScan();
    void CheckForRescan();
    // A scanner of path into item, in the drive's slot; false (the slot emptied) when its
    // thread cannot start.
    bool StartScanner(int slot, const std::string& path, HTREEITEM item);

    // --- drive_items.cpp ---
    // letter: a one-character string; answers the drive type (0 to 6).
    unsigned AddDriveItem(const std::string& letter);
    void RemoveSelectedItem();

    // --- commands.cpp ---
    // The popups with their entries and first checks, made by InitializeMainWindow.
    // CreateViewMenu checks the root-format entry of storedRootFormat (none if not 0-2).
    void CreateSortMenu();
    void CreateViewMenu(int storedRootFormat);
    void CreateOptionsMenu();
    BOOL OnCommand(UINT id) override;
    void OnViewButton();
    void OnSortButton();
    void OnOptionsButton();
    void OnCompressButton();
    void OnHelpButton();
    void OnDeleteButton();
    void OnFontCommand();
    void OnEditCompressMenuCommand();
    void OnNetworkDriveCommand();
    // Shows menu at the top-right corner of button buttonId; nothing if menu is not made yet.
    void ShowPopupAtButton(int buttonId, CMenu& menu);

    // --- layout.cpp ---
    void ApplyFont(const LOGFONTA& font);
    void LayoutControls(UINT type, int cx, int cy);
    void OnMove(int x, int y) override;
    // The tree font in the settings file. LoadTreeFont answers false when none is stored.
    static void SaveTreeFont(const LOGFONTA& font);
    static bool LoadTreeFont(LOGFONTA& font);

    // --- compress_menu.cpp ---
    void LoadCompressItems();
    void BuildCompressPopup();
    void SaveCompressItems();

    // CScannerOwner: the pictures of the image list (main_dialog.cpp).
    int PendingImage() const override { return m_pendingImage; }
    int GaugeImage(double percent) const override;

    // CCompressionOwner (drive_items.cpp).
    CWnd* CompressionWindow() override { return this; }
    void RemoveItemOfPath(const std::string& dirPath) override;

    // The window's state.
    CTreeCtrl m_tree;
    platform::ChangeHandle m_watchHandles[kScannerSlotCount] = {};
    ScannerSlot m_scanners[kScannerSlotCount] = {};
    CMenu m_sortMenu;
    CMenu m_viewMenu;
    CMenu m_optionsMenu;
    CMenu m_compressMenu;
    CCompressItem* m_compressItems[kCompressItemCount] = {};
    uint32_t m_driveMask = 0;
    std::atomic<int> m_initializing{1};
    HICON m_appIcon = nullptr;
    NMTREEVIEW m_selection{};
    std::unique_ptr<CFont> m_treeFont;
    std::unique_ptr<CFont> m_controlFont;
    int m_buttonWidth = 0;
    int m_buttonHeight = 0;
    CImageList m_imageList;
    int m_driveImage[7] = {};
    // The image-list indices of the pictures the scanners give their items: a directory not
    // yet scanned, and the gauge of each tenth of the drive.
    int m_pendingImage = 0;
    int m_gaugeImage[11] = {};
    std::unique_ptr<platform::Event> m_rescanEvent;
    // The compressions started from this window, and the archiver library they share.
    CCompressionRunner m_compressionRunner{*this};
    // m_slotLock: CScannerOwner.
    // m_lock and m_runningCompressions: CCompressionOwner.

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnNotify(int controlId, NMTREEVIEWA& nm, LRESULT* result) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnPaint() override;

private:
    // InitializeMainWindow's steps, in the order it calls them.
    void CreatePopupMenus();
    void LoadCompressMenu();
    void CreateImages();
    void RestoreWindowRect();
    void RestoreStoredFont();
    void AddDriveItems();

    // Removes item with everything below it (RemoveSelectedItem, RemoveItemOfPath). UI thread.
    void RemoveItem(HTREEITEM item);
    // Waits, serving the UI thread, until the initialisation thread has ended.
    void WaitForInitialization();
    // The window does not end while a compression runs: says so, and answers true.
    bool RefuseWhileCompressing();

    std::unique_ptr<platform::ThreadHandle> m_initThread;
    bool m_compressItemsLoaded = false;
};
