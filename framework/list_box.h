// CListBox: a single-selection list box bound to a dialog control (DDX_Control).
// The selection-change notification (LBN_SELCHANGE) reaches the dialog's handler table
// when the user changes the selection; SetCurSel does not send it.
#pragma once

#include <string>
#include <vector>

#include "framework/win_types.h"
#include "framework/wnd.h"

constexpr int LB_ERR = -1;

class CListBox : public CWnd {
public:
    CListBox();
    ~CListBox() override;

    int AddString(const std::string& text);              // index of the new entry
    int InsertString(int index, const std::string& text); // index -1 appends; LB_ERR if out of range
    int DeleteString(int index);                          // remaining count, or LB_ERR
    int GetText(int index, std::string& out) const;       // length, or LB_ERR
    std::string GetText(int index) const;
    int GetTextLen(int index) const;
    int SetItemDataPtr(int index, void* data);            // LB_ERR if out of range
    void* GetItemDataPtr(int index) const;                // nullptr if out of range
    int SetItemData(int index, DWORD_PTR data);
    DWORD_PTR GetItemData(int index) const;
    int GetCurSel() const;                                // LB_ERR when none
    int SetCurSel(int index);                             // -1 clears; LB_ERR if out of range
    int GetCount() const;
    void ResetContent();

    // Test helper: the user selects entry index (mouse or keyboard): sends LBN_SELCHANGE.
    void SelectByUser(int index);

protected:
    void OnAttached() override;

private:
    void SyncWidget();
    struct Entry { std::string text; DWORD_PTR data = 0; };
    std::vector<Entry> m_entries;
    int m_curSel = -1;
    int m_suppress = 0;
    bool m_changedByPress = false;
};
