// A small dialog template of the tests' own, and a dialog that hosts a tree on it.
#pragma once

#include <string>
#include <vector>

#include "framework/data_exchange.h"
#include "framework/dialog.h"
#include "framework/list_box.h"
#include "framework/tree_ctrl.h"
#include "framework/ui_thread.h"
#include "res/dialog_templates.h"

namespace fwtest {

// Provides one small dialog for the framework tests and records what reaches it.
// RegisterTestTemplate builds the template in code, and TestDialog asks for it by the same id, so
// registration has to come before the dialog is created. Data exchange ties four of the controls
// to members, and the overrides append notifications, commands and sizes to vectors that a test
// can read or clear between steps.
constexpr int kTestTemplate = 9001;
constexpr int kEdit = 1001, kCheck = 1002, kList = 1003, kButton = 1004, kTree = 1005, kLabel = 1006;

inline void RegisterTestTemplate()
{
    res::DialogTemplate tpl;
    tpl.id = kTestTemplate;
    tpl.caption = "テスト";
    tpl.style = res::WS_POPUP | res::WS_CAPTION | res::WS_SYSMENU | res::WS_THICKFRAME | res::DS_SETFONT;
    tpl.exStyle = 0;
    tpl.x = 0;
    tpl.y = 0;
    tpl.cx = 220;
    tpl.cy = 200;
    tpl.fontFace = "ＭＳ Ｐゴシック";
    tpl.pointSize = 9;
    using CC = res::ControlClass;
    // Positions and sizes stay inside the 220 by 200 dialog: the right-hand buttons end at 160 +
    // 50 = 210, the tree at 82 + 110 = 192.
    tpl.controls = {
        {IDOK, CC::DefPushButton, "OK", 160, 7, 50, 14, res::WS_TABSTOP},
        {IDCANCEL, CC::PushButton, "キャンセル", 160, 24, 50, 14, res::WS_TABSTOP},
        {kLabel, CC::Static, "名前:", 7, 9, 30, 8, 0},
        {kEdit, CC::Edit, "", 40, 7, 110, 13, res::WS_TABSTOP | res::WS_BORDER | res::ES_AUTOHSCROLL},
        {kCheck, CC::CheckBox, "確認する", 7, 24, 80, 10, res::WS_TABSTOP | res::BS_AUTOCHECKBOX},
        {kList, CC::ListBox, "", 7, 38, 140, 40, res::WS_TABSTOP | res::WS_BORDER | res::LBS_NOTIFY},
        {kButton, CC::PushButton, "実行", 160, 41, 50, 14, res::WS_TABSTOP},
        {kTree, CC::TreeView, "", 7, 82, 200, 110,
         res::WS_TABSTOP | res::WS_BORDER | res::TVS_HASBUTTONS | res::TVS_HASLINES | res::TVS_SHOWSELALWAYS |
             res::TVS_DISABLEDRAGDROP},
    };
    RegisterDialogTemplate(tpl);
}

// Records every tree notification with what the tree looked like at that moment.
struct NotifyRecord {
    int code = 0;
    UINT action = 0;
    HTREEITEM oldItem, newItem;
    LPARAM oldParam = 0, newParam = 0;
    bool onUiThread = false;
    bool expandedThen = false;   // newItem's expanded state when notified
};

class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(kTestTemplate, nullptr) {}

    CTreeCtrl m_tree;
    CListBox m_list;
    std::string m_name;
    int m_confirm = 0;
    std::vector<NotifyRecord> notes;
    // Handed back for TVN_ITEMEXPANDING only; 0 lets the expansion go ahead, and a non-zero value
    // refuses it.
    LRESULT expandingAnswer = 0;
    std::vector<int> commands;
    std::vector<std::pair<int, int>> sizes;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, kTree, m_tree);
        DDX_Control(pDX, kList, m_list);
        DDX_Text(pDX, kEdit, m_name);
        DDX_Check(pDX, kCheck, m_confirm);
    }

    // Takes its record before passing the notification to the base class. The expanded state must
    // be read now, since it differs between TVN_ITEMEXPANDING and TVN_ITEMEXPANDED for the same
    // item and could not be recovered later.
    BOOL OnNotify(int controlId, NMTREEVIEWA& nm, LRESULT* result) override
    {
        NotifyRecord r;
        r.code = nm.hdr.code;
        r.action = nm.action;
        r.oldItem = nm.itemOld.hItem;
        r.newItem = nm.itemNew.hItem;
        r.oldParam = nm.itemOld.lParam;
        r.newParam = nm.itemNew.lParam;
        r.onUiThread = IsUiThread();
        r.expandedThen = (m_tree.GetItemState(nm.itemNew.hItem, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
        notes.push_back(r);
        if (nm.hdr.code == TVN_ITEMEXPANDING)
            *result = expandingAnswer;
        return CDialog::OnNotify(controlId, nm, result);
    }

    BOOL OnCommand(UINT id) override
    {
        commands.push_back(static_cast<int>(id));
        return CDialog::OnCommand(id);
    }

    void OnSize(UINT type, int cx, int cy) override
    {
        (void)type;
        sizes.emplace_back(cx, cy);
    }

public:
    // Just the codes, in order of arrival, so that a test can compare a whole sequence at once.
    std::vector<int> Codes() const
    {
        std::vector<int> codes;
        for (const NotifyRecord& n : notes)
            codes.push_back(n.code);
        return codes;
    }
};

} // namespace fwtest
