// Data exchange between a dialog's members and its controls.
#include "framework/data_exchange.h"

#include <QAbstractButton>

#include "framework/dialog.h"
#include "framework/ui_thread.h"

using framework::CallOnUiThread;

// An id without a control leaves value as it was, in both directions.
void DDX_Text(CDataExchange* pDX, int controlId, std::string& value)
{
    CWnd* control = pDX->m_pDlgWnd->GetDlgItem(controlId);
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate)
        value = control->GetWindowText();
    else
        control->SetWindowText(value);
}

// Any non-zero value checks a checkable button, but reading gives only 0 or 1, so a 2 comes back
// as 1. A control that is not a button is skipped.
void DDX_Check(CDataExchange* pDX, int controlId, int& value)
{
    CWnd* control = pDX->m_pDlgWnd->GetDlgItem(controlId);
    if (!control)
        return;
    CallOnUiThread([&] {
        auto* button = qobject_cast<QAbstractButton*>(control->Widget());
        if (!button)
            return;
        if (pDX->m_bSaveAndValidate)
            value = button->isChecked() ? 1 : 0;
        else
            button->setChecked(value != 0);
    });
}

// Ignores the exchange direction, so the binding is already made by the first UpdateData(FALSE) of
// the base OnInitDialog.
void DDX_Control(CDataExchange* pDX, int controlId, CWnd& control)
{
    CDialog* dialog = pDX->m_pDlgWnd;
    CallOnUiThread([&] { dialog->BindControl(controlId, control); });
}
