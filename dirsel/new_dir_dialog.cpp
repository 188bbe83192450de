/*
 * A one-field dialog that starts with the focus in the name box and exchanges the typed text with
 * m_name unchanged.
 */
#include "dirsel/new_dir_dialog.h"

#include "framework/data_exchange.h"
#include "res/dialog_templates.h"

CNewDirDialog::CNewDirDialog(CWnd* parent) : CDialog(res::IDD_NEWDIR, parent) {}

BOOL CNewDirDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The user types the name at once.
    GotoDlgCtrl(GetDlgItem(kNameEdit));
    // FALSE keeps that focus.
    return FALSE;
}

void CNewDirDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, kNameEdit, m_name);
}
