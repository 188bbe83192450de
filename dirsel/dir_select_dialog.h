#pragma once
// The directory chooser: drives and their directories in a tree read one level per
// expansion, a path box that the tree is walked to, network drives and new directories.
#include <cstdint>
#include <string>

#include "framework/dialog.h"
#include "framework/image_list.h"
#include "framework/tree_ctrl.h"

class CDirSelectDialog : public CDialog {
public:
    CDirSelectDialog(const std::string& title, const std::string& initialPath,
                     CWnd* parent = nullptr);
    ~CDirSelectDialog() override;

    static constexpr int kPathEdit = 1001;
    static constexpr int kTree = 1002;
    static constexpr int kNetworkButton = 1000;
    static constexpr int kCreateDirButton = 1004;

    // Folder picture slots of m_folderImage.
    enum { kClosed = 0, kClosedSelected = 1, kOpen = 2, kOpenSelected = 3 };

    CTreeCtrl m_tree;
    // The result: the last selected item's path, or the path box's text when the values
    // were last taken. Read after the dialog ended, whichever way.
    std::string m_path;
    CImageList m_imageList;
    int m_driveImage[7] = {};
    int m_folderImage[4] = {};
    uint32_t m_driveMask = 0;
    std::string m_initialPath;
    std::string m_title;
    // 1 when the path box changed since the user last acted in the tree.
    int m_editChanged = 0;

    // Appends a drive item at the end of the root level; returns the drive type.
    unsigned InsertDriveItem(char letter);
    // Appends a directory item below parent.
    HTREEITEM InsertDirItem(HTREEITEM parent, const std::string& name);
    // Lists the item's directory anew as its children.
    void FillChildren(HTREEITEM item);
    // Walks the tree to path; 1 when every component was found.
    int SelectPath(const std::string& path);
    void OnNetwork();
    void OnCreateDir();

    // The path an item carries ("" for a dead handle).
    std::string ItemPath(HTREEITEM item) const;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnNotify(int controlId, NMTREEVIEWA& nm, LRESULT* result) override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL DestroyWindow() override;

private:
    void SetPathText(const std::string& text);
    void OnItemExpanding(const NMTREEVIEWA& nm);
    // Frees every item's path string and empties the tree.
    void FreeAllItems();
    // The reason a name cannot be created below the selected directory, "" if it can.
    static std::string RefuseNewDirName(const std::string& name);
};
