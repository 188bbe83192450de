// CDialog: a dialog built from a template of res/dialog_templates.h, with a handler
// table, two-step data exchange and modal running.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/dialog_window_owner.h"
#include "framework/tree_types.h"
#include "framework/win_types.h"
#include "framework/wnd.h"

class CDialog;
class DialogWidget;

// Events of controls that the handler table routes (BN_CLICKED, EN_CHANGE, LBN_SELCHANGE,
// LBN_DBLCLK, focus changes).
enum class ControlEvent { Clicked, EditChange, SelChange, DblClk, SetFocus, KillFocus };

// Data exchange (CDataExchange): m_bSaveAndValidate TRUE takes the values from the
// controls into the members, FALSE puts the members into the controls.
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

constexpr UINT HID_BASE_RESOURCE = 0x00020000;

class CDialog : public CWnd, public DialogWindowOwner {
public:
    CDialog(int templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog modally: creates the window and its controls, calls OnInitDialog,
    // shows it and serves events until EndDialog. Returns the result given to EndDialog
    // (-1 if the template does not exist). Goes through the UI seam. UI thread only.
    virtual INT_PTR DoModal();
    // Ends the modal run with result (the window is closed after the current handler).
    void EndDialog(int result);
    bool IsModalRunning() const { return m_running; }
    // Creates and shows the dialog modelessly (CDialog::Create): window, controls,
    // OnInitDialog. DestroyWindow closes it. FALSE if the template does not exist.
    BOOL Create();
    // Destroys the window (called when the modal run ends; a derived dialog's override
    // does its own work and then calls the base).
    virtual BOOL DestroyWindow();

    // UpdateData(TRUE) takes the controls' values into the members, UpdateData(FALSE) puts
    // the members into the controls, both through DoDataExchange. Notifications from the
    // controls are ignored while it runs.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    bool IsExchangingData() const { return m_exchanging > 0; }

    // The control with id: the bound object (m_tree, m_list) if one is bound, else a
    // window object of the dialog's own. nullptr if no such control.
    CWnd* GetDlgItem(int id) const;
    void GotoDlgCtrl(CWnd* control);
    int GetTemplateId() const { return m_templateId; }

    // Timers (WM_TIMER): OnTimer(id) on the UI thread every ms milliseconds until killed.
    UINT_PTR SetTimer(UINT_PTR id, UINT ms);
    BOOL KillTimer(UINT_PTR id);

    // WM_SETICON.
    void SetIcon(HICON icon, BOOL big);
    // Draws icon at (x, y) of the client area; only inside OnPaint.
    void DrawIcon(int x, int y, HICON icon);

    // Handler table (message map): handler runs when the control reports event.
    void AddHandler(int controlId, ControlEvent event, std::function<void()> handler);
    // Tree notifications with code from control controlId; *result is the answer
    // (non-zero to TVN_ITEMEXPANDING prevents the change).
    void AddNotifyHandler(int controlId, int code,
                          std::function<void(NMTREEVIEWA& nm, LRESULT* result)> handler);

    // True while the framework corrects the window's inner size for a frame that the
    // window manager made after the outer size was set: the OnSize and OnMove it causes
    // are the program's own, not the user's.
    bool IsCorrectingFrame() const;

    // Converts dialog units of this dialog's template font to pixels.
    RECT MapDialogRect(const RECT& dialogUnits) const;

    // Framework internals: delivery of control events and notifications (UI thread).
    void DispatchControlEvent(int controlId, ControlEvent event);
    LRESULT DispatchNotify(int controlId, NMTREEVIEWA& nm);
    void DispatchSize(UINT type, int cx, int cy) override;
    void DispatchMove(int x, int y) override;
    void DispatchClose() override;
    void DispatchPaint() override;
    void DispatchCancel() override;
    void DispatchTimer(UINT_PTR id);
    DialogWidget* Dialog() const { return m_widget; }
    void BindControl(int controlId, CWnd& control);

protected:
    // WM_INITDIALOG: the base runs UpdateData(FALSE) (which binds the controls) and
    // answers TRUE (the framework puts the focus on the first control).
    virtual BOOL OnInitDialog();
    // IDOK: the base runs UpdateData(TRUE) and ends with IDOK.
    virtual void OnOK();
    // IDCANCEL (also Esc): the base ends with IDCANCEL.
    virtual void OnCancel();
    // WM_COMMAND from buttons and menus: the base runs the Clicked handler of id if the
    // table has one, else OnOK for IDOK and OnCancel for IDCANCEL. TRUE when handled.
    virtual BOOL OnCommand(UINT id);
    // WM_NOTIFY from a tree, before the control's default handling. The base runs the
    // table's handler for (controlId, code). TRUE when handled.
    virtual BOOL OnNotify(int controlId, NMTREEVIEWA& nm, LRESULT* result);
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnMove(int x, int y);
    // WM_CLOSE (close box, Alt+F4): the base sends IDCANCEL through OnCommand.
    virtual void OnClose();
    virtual void OnTimer(UINT_PTR id);
    // WM_PAINT, after the controls are painted; DrawIcon may be used here.
    virtual void OnPaint();
    // A bound member going away before the dialog.
    void OnChildDestroyed(CWnd* control) override;

    friend class CMenu;
    friend BOOL SendCommand(CWnd* target, UINT id);

private:
    void CreateFromTemplate();
    void DestroyWidget();

    int m_templateId;
    DialogWidget* m_widget = nullptr;
    bool m_running = false;
    int m_result = 0;
    int m_exchanging = 0;
    struct Handlers;
    std::unique_ptr<Handlers> m_handlers;
    struct Controls;
    std::unique_ptr<Controls> m_controls;
};

namespace res { struct DialogTemplate; }
// Adds a template that FindDialogTemplate does not know (tests), or replaces one.
void RegisterDialogTemplate(const res::DialogTemplate& dialogTemplate);

// The topmost open dialog that has its window, whose help context F1 asks for; nullptr if none.
CDialog* ActiveDialogForHelp();

// Sends a command id to a window: CDialog::OnCommand on the UI thread. FALSE if target is
// not a dialog or did not handle it.
BOOL SendCommand(CWnd* target, UINT id);
