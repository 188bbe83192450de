/*
 * Runs dialogs modally or modelessly and delivers their control events, tree notifications, timers
 * and window events to virtual handlers, whose defaults consult a table of callbacks. Both ways of
 * opening create the window, enter the dialog in a shared list, call OnInitDialog and then show
 * it; a modal run adds a nested event loop that EndDialog stops. Teardown goes through
 * DestroyWidget, which detaches the control objects before the widget is deleted. Work that
 * touches widgets is mostly passed to the UI thread with CallOnUiThread.
 */
#include "framework/dialog.h"
#include "framework/dialog_internal.h"
#include "framework/dialog_widget.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <map>
#include <vector>

#include "framework/app.h"
#include "framework/seam.h"
#include "framework/ui_thread.h"

using framework::CallOnUiThread;

namespace {

// Open dialogs, newest last, as plain pointers that own nothing. A modal dialog whose window is
// destroyed early stays listed until its run unwinds, so readers must check Widget() on each
// entry.
std::vector<CDialog*>& OpenDialogs()
{
    static std::vector<CDialog*> dialogs;
    return dialogs;
}

} // namespace

// The newest dialog that still has a window, else the application's main window; nullptr when
// there is no application object.
CWnd* GetActiveOwner()
{
    CWnd* owner = nullptr;
    CallOnUiThread([&] {
        for (auto it = OpenDialogs().rbegin(); it != OpenDialogs().rend(); ++it)
            if ((*it)->Widget()) {
                owner = *it;
                return;
            }
        if (CWinApp* app = AfxGetApp())
            owner = app->m_pMainWnd;
    });
    return owner;
}

// The first control of the tab order that takes the focus, as the dialog manager does.
static void FocusFirstControl(QWidget* dialog)
{
    // The focus chain is a ring, so arriving back at the dialog means that no control qualified.
    for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain())
        if (w->isEnabled() && w->isVisibleTo(dialog) && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}

CDialog* ActiveDialogForHelp()
{
    for (auto it = OpenDialogs().rbegin(); it != OpenDialogs().rend(); ++it)
        if ((*it)->Widget())
            return *it;
    return nullptr;
}

// Both tables are keyed by control id plus event or notification code, so adding a second handler
// for the same key replaces the first.
struct CDialog::Handlers {
    std::map<std::pair<int, ControlEvent>, std::function<void()>> events;
    std::map<std::pair<int, int>, std::function<void(NMTREEVIEWA&, LRESULT*)>> notifies;
};

CDialog::CDialog(int templateId, CWnd* parent)
    : m_templateId(templateId),
      m_handlers(std::make_unique<Handlers>()),
      m_controls(std::make_unique<Controls>())
{
    // No window exists yet; DoModal or Create makes it.
    AttachWidget(nullptr, 0, parent);
}

CDialog::~CDialog()
{
    CallOnUiThread([&] { DestroyWidget(); });
    auto& open = OpenDialogs();
    // DestroyWidget leaves the entry in place while a modal run is active, so it is removed here
    // in any case.
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

void CDialog::AddHandler(int controlId, ControlEvent event, std::function<void()> handler)
{
    m_handlers->events[{controlId, event}] = std::move(handler);
}

void CDialog::AddNotifyHandler(int controlId, int code,
                               std::function<void(NMTREEVIEWA&, LRESULT*)> handler)
{
    m_handlers->notifies[{controlId, code}] = std::move(handler);
}

bool CDialog::IsCorrectingFrame() const
{
    bool result = false;
    CallOnUiThread([&] { result = m_widget && m_widget->IsCorrectingFrame(); });
    return result;
}

// Takes the window down in an order that leaves no stale pointers: timers, control objects, then
// the widget. It can be called again once the window is gone.
void CDialog::DestroyWidget()
{
    auto& open = OpenDialogs();
    if (!m_running)
        open.erase(std::remove(open.begin(), open.end(), this), open.end());
    // The timers are children of m_widget, so they are deleted and forgotten before it would
    // delete them itself.
    for (auto& [id, timer] : m_controls->timers)
        delete timer;
    m_controls->timers.clear();
    // Emptying the map first means that a GetDlgItem call during the teardown finds no control.
    std::map<int, Controls::Control> controls = std::move(m_controls->byId);
    m_controls->byId.clear();
    for (auto& [id, control] : controls) {
        // Bound objects are only detached, since they belong to someone else; the dialog's own
        // ones are freed by the clear below.
        if (control.bound)
            control.bound->DetachWidget();
        if (control.own)
            control.own->DetachWidget();
    }
    controls.clear();
    if (m_widget) {
        m_widget->ForgetOwner();
        DialogWidget* widget = m_widget;
        // Cleared before hide and delete, so code that runs during them already sees a dialog
        // without a window.
        m_widget = nullptr;
        DetachWidget();
        widget->hide();
        delete widget;
    }
}

INT_PTR CDialog::DoModal()
{
    framework::EnsureApplication();
    if (!IsUiThread()) {
        INT_PTR result = -1;
        // Calls the virtual DoModal again on the UI thread, so an override runs there too.
        CallOnUiThread([&] { result = DoModal(); });
        return result;
    }
    CreateFromTemplate();
    if (!m_widget)
        return -1;
    // Listed before OnInitDialog, so GetActiveOwner can already return this dialog while it
    // initialises.
    OpenDialogs().push_back(this);
    m_running = true;
    // Reset here because the same object can be run more than once.
    m_controls->ended = false;
    m_result = 0;
    m_widget->setWindowModality(Qt::ApplicationModal);
    BOOL defaultFocus = OnInitDialog();
    // OnInitDialog may have called EndDialog or destroyed the window; the dialog is then never
    // shown and no loop starts.
    if (!m_controls->ended && m_widget) {
        m_widget->show();
        m_widget->ReportGeometry();
        if (defaultFocus)
            FocusFirstControl(m_widget);
        QPointer<DialogWidget> guard = m_widget;
        // The zero timer fires only once events are being served, so the seam hears of the dialog
        // when it is up and able to react.
        QTimer::singleShot(0, m_widget, [this, guard] {
            if (guard && m_running && !m_controls->ended)
                GetUiSeam().DialogShown(*this);
        });
        QEventLoop loop;
        m_controls->loop = &loop;
        // Showing or focusing may already have ended the dialog. EndDialog had no loop to stop
        // then, so entering one now would wait with nothing left to end it.
        if (!m_controls->ended)
            loop.exec(QEventLoop::DialogExec);
        m_controls->loop = nullptr;
    }
    // Must precede DestroyWindow, since DestroyWidget drops the list entry only when no modal run
    // is active.
    m_running = false;
    DestroyWindow();
    auto& open = OpenDialogs();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    GetUiSeam().DialogEnded(*this, m_result);
    return m_result;
}

// Returns without running a loop of its own; the dialog stays listed until DestroyWidget removes
// it.
BOOL CDialog::Create()
{
    framework::EnsureApplication();
    BOOL ok = FALSE;
    CallOnUiThread([&] {
        CreateFromTemplate();
        if (!m_widget)
            return;
        OpenDialogs().push_back(this);
        BOOL defaultFocus = OnInitDialog();
        if (m_widget) {
            m_widget->show();
            m_widget->ReportGeometry();
            if (defaultFocus)
                FocusFirstControl(m_widget);
        }
        ok = TRUE;
    });
    return ok;
}

// Only records the result and asks the loop to stop. The window lives on until control returns to
// DoModal, so the calling handler can still use its controls.
void CDialog::EndDialog(int result)
{
    CallOnUiThread([&] {
        m_result = result;
        m_controls->ended = true;
        if (m_controls->loop)
            m_controls->loop->exit(0);
    });
}

BOOL CDialog::DestroyWindow()
{
    BOOL existed = m_widget ? TRUE : FALSE;
    CallOnUiThread([&] { DestroyWidget(); });
    return existed;
}

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CallOnUiThread([&] {
        // A counter rather than a flag, so a nested UpdateData does not let control events through
        // before the outer one ends.
        ++m_exchanging;
        CDataExchange dx(this, saveAndValidate);
        DoDataExchange(&dx);
        --m_exchanging;
    });
    return TRUE;
}

CWnd* CDialog::GetDlgItem(int id) const
{
    CWnd* result = nullptr;
    CallOnUiThread([&] {
        auto found = m_controls->byId.find(id);
        if (found == m_controls->byId.end() || !found->second.widget)
            return;
        // A bound member takes precedence over the dialog's own object for the same control.
        result = found->second.bound ? found->second.bound : found->second.own.get();
    });
    return result;
}

void CDialog::GotoDlgCtrl(CWnd* control)
{
    if (control)
        control->SetFocus();
}

UINT_PTR CDialog::SetTimer(UINT_PTR id, UINT ms)
{
    UINT_PTR result = 0;
    CallOnUiThread([&] {
        if (!m_widget)
            return;
        // An id already in use keeps its QTimer and is restarted with the new interval.
        QTimer*& timer = m_controls->timers[id];
        if (!timer) {
            timer = new QTimer(m_widget);
            QObject::connect(timer, &QTimer::timeout, m_widget, [this, id] { DispatchTimer(id); });
        }
        // An interval of 0 is raised to 1 ms.
        timer->start(static_cast<int>(std::max<UINT>(ms, 1)));
        result = id;
    });
    return result;
}

BOOL CDialog::KillTimer(UINT_PTR id)
{
    BOOL result = FALSE;
    CallOnUiThread([&] {
        auto found = m_controls->timers.find(id);
        if (found == m_controls->timers.end())
            return;
        delete found->second;
        m_controls->timers.erase(found);
        result = TRUE;
    });
    return result;
}

void CDialog::SetIcon(HICON icon, BOOL big)
{
    CallOnUiThread([&] {
        if (big)
            m_controls->bigIcon = icon;
        else
            m_controls->smallIcon = icon;
        // Both icons are stored, but only the big one is put on the window, and a null icon leaves
        // the current one showing.
        if (m_widget && icon && big)
            m_widget->setWindowIcon(QIcon(QPixmap(icon)));
    });
}

void CDialog::DrawIcon(int x, int y, HICON icon)
{
    if (!m_widget || !icon)
        return;
    // There is a painter only while the window is being painted; at other times nothing is drawn.
    if (QPainter* painter = m_widget->ActivePainter())
        painter->drawPixmap(x, y, QPixmap(icon));
}

// ---------------------------------------------------------------------------------------
// Delivery

void CDialog::DispatchControlEvent(int controlId, ControlEvent event)
{
    if (m_exchanging > 0)
        return;   // refreshing the controls is not the user's change
    // Clicks take the command route, so OnCommand overrides and the IDOK and IDCANCEL defaults
    // apply; other events go straight to the table.
    if (event == ControlEvent::Clicked) {
        OnCommand(static_cast<UINT>(controlId));
        return;
    }
    auto found = m_handlers->events.find({controlId, event});
    if (found != m_handlers->events.end() && found->second)
        found->second();
}

LRESULT CDialog::DispatchNotify(int controlId, NMTREEVIEWA& nm)
{
    // An unhandled notification answers 0, which lets an item expand.
    LRESULT result = 0;
    OnNotify(controlId, nm, &result);
    return result;
}

void CDialog::DispatchSize(UINT type, int cx, int cy)
{
    OnSize(type, cx, cy);
}

void CDialog::DispatchMove(int x, int y)
{
    OnMove(x, y);
}

void CDialog::DispatchClose()
{
    OnClose();
}

void CDialog::DispatchPaint()
{
    OnPaint();
}

// Goes through OnCommand, so a Clicked handler for IDCANCEL in the table runs instead of OnCancel.
void CDialog::DispatchCancel()
{
    SendCommand(this, IDCANCEL);
}

void CDialog::DispatchTimer(UINT_PTR id)
{
    OnTimer(id);
}

BOOL SendCommand(CWnd* target, UINT id)
{
    // A null target also fails the cast and gives FALSE.
    auto* dialog = dynamic_cast<CDialog*>(target);
    if (!dialog)
        return FALSE;
    BOOL handled = FALSE;
    CallOnUiThread([&] { handled = dialog->OnCommand(id); });
    return handled;
}

// ---------------------------------------------------------------------------------------
// Default handlers

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // The members are filled before the run ends, while the controls still exist.
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCommand(UINT id)
{
    // The table comes first, so a handler registered for IDOK or IDCANCEL replaces the default and
    // must call EndDialog itself if the dialog is to close.
    auto found = m_handlers->events.find({static_cast<int>(id), ControlEvent::Clicked});
    if (found != m_handlers->events.end() && found->second) {
        found->second();
        return TRUE;
    }
    if (id == static_cast<UINT>(IDOK)) {
        OnOK();
        return TRUE;
    }
    if (id == static_cast<UINT>(IDCANCEL)) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

BOOL CDialog::OnNotify(int controlId, NMTREEVIEWA& nm, LRESULT* result)
{
    auto found = m_handlers->notifies.find({controlId, nm.hdr.code});
    if (found == m_handlers->notifies.end() || !found->second)
        return FALSE;
    found->second(nm, result);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange* pDX)
{
    (void)pDX;
}

void CDialog::OnSize(UINT type, int cx, int cy)
{
    (void)type;
    (void)cx;
    (void)cy;
}

void CDialog::OnMove(int x, int y)
{
    (void)x;
    (void)y;
}

void CDialog::OnClose()
{
    // WM_CLOSE of a dialog is the cancel command.
    OnCommand(static_cast<UINT>(IDCANCEL));
}

void CDialog::OnTimer(UINT_PTR id)
{
    (void)id;
}

void CDialog::OnPaint() {}

// Only the binding is dropped. The control's widget stays, so GetDlgItem falls back to the
// dialog's own object and another member can be bound.
void CDialog::OnChildDestroyed(CWnd* control)
{
    for (auto& [id, entry] : m_controls->byId)
        if (entry.bound == control)
            entry.bound = nullptr;
}

void CDialog::BindControl(int controlId, CWnd& control)
{
    auto found = m_controls->byId.find(controlId);
    // The first binding wins, so repeated exchanges leave it unchanged.
    if (found == m_controls->byId.end() || !found->second.widget || found->second.bound)
        return;
    found->second.bound = &control;
    control.AttachWidget(found->second.widget, controlId, this);
}
