// CDataExchange and the DDX_ functions: the two bulk steps between a dialog's members and its
// controls.
#pragma once

#include <string>

#include "framework/win_types.h"

class CDialog;
class CWnd;

// Data exchange (CDataExchange): m_bSaveAndValidate TRUE takes the values from the
// controls into the members, FALSE puts the members into the controls.
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

void DDX_Text(CDataExchange* pDX, int controlId, std::string& value);
void DDX_Check(CDataExchange* pDX, int controlId, int& value);   // 0 / 1
// Binds a CTreeCtrl or CListBox (or any CWnd) to the control; does nothing once bound.
void DDX_Control(CDataExchange* pDX, int controlId, CWnd& control);
