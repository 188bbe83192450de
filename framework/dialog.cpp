#include "framework/dialog.h"
#include "framework/dialog_widget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "framework/app.h"
#include "framework/font_qt.h"
#include "framework/seam.h"
#include "framework/text_qt.h"
#include "framework/tree_view_widget.h"
#include "framework/ui_thread.h"
#include "platform/codepage.h"
#include "res/dialog_templates.h"

using framework::CallOnUiThread;

void InstallHelpKey();   // app.cpp

namespace {

std::vector<CDialog*>& OpenDialogs()
{
    static std::vector<CDialog*> dialogs;
    return dialogs;
}

int MulDiv(int value, int numerator, int denominator)
{
    return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

int ScreenDpi()
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* screen = app->primaryScreen())
            return std::max(1, static_cast<int>(std::lround(screen->logicalDotsPerInchY())));
    return 96;
}

std::map<int, res::DialogTemplate>& RegisteredTemplates()
{
    static std::map<int, res::DialogTemplate> templates;
    return templates;
}

const res::DialogTemplate* FindTemplate(int id)
{
    auto found = RegisteredTemplates().find(id);
    if (found != RegisteredTemplates().end())
        return &found->second;
    return res::FindDialogTemplate(id);
}

} // namespace

void RegisterDialogTemplate(const res::DialogTemplate& dialogTemplate)
{
    RegisteredTemplates()[dialogTemplate.id] = dialogTemplate;
}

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

// ---------------------------------------------------------------------------------------
// DialogWidget

DialogWidget::DialogWidget(CDialog* owner, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_owner(owner)
{
}

void DialogWidget::ReportGeometry()
{
    if (!m_owner)
        return;
    UINT type = isMinimized() ? SIZE_MINIMIZED : isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
    QSize size = this->size();
    if (!m_reported || type != m_lastType || size != m_lastSize) {
        m_reported = true;
        m_lastType = type;
        m_lastSize = size;
        m_owner->DispatchSize(type, size.width(), size.height());
    }
    if (!m_owner)
        return;
    QPoint pos = geometry().topLeft();
    if (!m_movedOnce || pos != m_lastPos) {
        m_movedOnce = true;
        m_lastPos = pos;
        m_owner->DispatchMove(pos.x(), pos.y());
    }
}

QMargins DialogWidget::FrameMargins() const
{
    if (QWindow* handle = windowHandle(); handle && isVisible())
        return handle->frameMargins();
    return QMargins();
}

bool DialogWidget::FrameKnown() const
{
    if (windowFlags() & Qt::FramelessWindowHint)
        return true;
    // A window manager frames a window before it maps it, so once the window has been
    // exposed its margins are final, even when they are zero (no window manager, or one
    // that draws no frame).
    return isVisible() && (m_exposed || !FrameMargins().isNull());
}

void DialogWidget::ApplyOuterSize(const QSize& outer, const QMargins& margins)
{
    QSize inner(std::max(outer.width() - margins.left() - margins.right(), 0),
                std::max(outer.height() - margins.top() - margins.bottom(), 0));
    // The program may size a window that the user cannot.
    if (m_fixedFrame)
        setFixedSize(inner);
    else
        resize(inner);
}

void DialogWidget::SetFixedFrame(const QSize& inner)
{
    m_fixedFrame = true;
    setFixedSize(inner);
}

void DialogWidget::SetOuterGeometry(std::optional<QPoint> framePos, std::optional<QSize> outerSize)
{
    CorrectForFrame();
    QMargins margins = FrameMargins();
    if (outerSize) {
        ApplyOuterSize(*outerSize, margins);
        if (FrameKnown()) {
            m_requestedOuterSize.reset();
        } else {
            m_requestedOuterSize = *outerSize;
            m_requestMargins = margins;
        }
    }
    if (framePos && m_requestedOuterSize)
        m_requestedFramePos = *framePos;
    if (framePos) {
        // A window's position is its frame's (the toolkit places the frame there).
        move(*framePos);
        // A platform that nudges windows back onto the screen when only the inner
        // rectangle is set must not move it.
        if (QWindow* handle = windowHandle(); handle && isVisible())
            handle->setFramePosition(*framePos);
    }
}

QRect DialogWidget::OuterGeometry()
{
    CorrectForFrame();
    QRect inner = geometry();
    QMargins margins = FrameMargins();
    QRect outer = inner.marginsAdded(margins);
    if (m_requestedOuterSize && !FrameKnown())
        outer.setSize(*m_requestedOuterSize);
    return outer;
}

void DialogWidget::CorrectForFrame()
{
    if (!m_requestedOuterSize || m_correcting)
        return;
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
        m_requestedOuterSize.reset();   // the window manager decides the size now
        m_requestedFramePos.reset();
        return;
    }
    QMargins margins = FrameMargins();
    if (margins != m_requestMargins) {
        QSize outer = *m_requestedOuterSize;
        m_requestMargins = margins;
        m_correcting = true;
        ApplyOuterSize(outer, margins);
        // On X11 the resize goes out with the position the toolkit last heard of, which
        // can be older than the window manager's placement: the frame goes back where
        // it was asked to be.
        if (QWindow* handle = windowHandle(); handle && m_requestedFramePos)
            handle->setFramePosition(*m_requestedFramePos);
        ReportGeometry();
        m_correcting = false;
    }
    if (FrameKnown()) {
        m_requestedOuterSize.reset();
        m_requestedFramePos.reset();
    }
}

void DialogWidget::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The frame becomes known when the window manager has framed the window, which the
    // first exposure follows.
    if (QWindow* handle = windowHandle(); handle && !m_watchingExpose) {
        handle->installEventFilter(this);
        m_watchingExpose = true;
    }
    CorrectForFrame();
}

bool DialogWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && windowHandle() && windowHandle()->isExposed())
        m_exposed = true;
    if (event->type() == QEvent::Expose && m_requestedOuterSize) {
        QPointer<DialogWidget> self = this;
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->CorrectForFrame();
        });
    }
    return QDialog::eventFilter(watched, event);
}

void DialogWidget::reject()
{
    // Esc: the IDCANCEL command, as the dialog manager sends it.
    if (m_owner)
        SendCommand(m_owner, IDCANCEL);
}

void DialogWidget::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (m_owner)
        m_owner->DispatchClose();
}

void DialogWidget::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    CorrectForFrame();
    ReportGeometry();
}

void DialogWidget::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    // The window manager's move of a window it has just framed.
    CorrectForFrame();
    ReportGeometry();
}

void DialogWidget::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        CorrectForFrame();
        ReportGeometry();
    }
}

void DialogWidget::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    if (!m_owner)
        return;
    QPainter painter(this);
    m_painter = &painter;
    m_owner->DispatchPaint();
    m_painter = nullptr;
}

// ---------------------------------------------------------------------------------------
// CDialog

struct CDialog::Handlers {
    std::map<std::pair<int, ControlEvent>, std::function<void()>> events;
    std::map<std::pair<int, int>, std::function<void(NMTREEVIEWA&, LRESULT*)>> notifies;
};

struct CDialog::Controls {
    struct Control {
        QPointer<QWidget> widget;
        res::ControlClass cls{};
        std::unique_ptr<CWnd> own;   // the dialog's own window object for the control
        CWnd* bound = nullptr;       // a member bound by DDX_Control
    };
    std::map<int, Control> byId;
    std::map<UINT_PTR, QTimer*> timers;
    int baseX = 0;   // dialog base units of the template font
    int baseY = 0;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    QEventLoop* loop = nullptr;
    bool ended = false;
};

CDialog::CDialog(int templateId, CWnd* parent)
    : m_templateId(templateId),
      m_handlers(std::make_unique<Handlers>()),
      m_controls(std::make_unique<Controls>())
{
    AttachWidget(nullptr, 0, parent);
}

CDialog::~CDialog()
{
    CallOnUiThread([&] { DestroyWidget(); });
    auto& open = OpenDialogs();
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

RECT CDialog::MapDialogRect(const RECT& du) const
{
    int bx = m_controls->baseX, by = m_controls->baseY;
    if (bx == 0 || by == 0) {
        bx = 8;
        by = 16;
    }
    return RECT{MulDiv(du.left, bx, 4), MulDiv(du.top, by, 8), MulDiv(du.right, bx, 4),
                MulDiv(du.bottom, by, 8)};
}

namespace {

Qt::WindowFlags FlagsFor(const res::DialogTemplate& tpl)
{
    Qt::WindowFlags flags = (tpl.exStyle & res::WS_EX_APPWINDOW) ? Qt::Window : Qt::Dialog;
    if ((tpl.style & res::WS_CAPTION) != res::WS_CAPTION) {
        flags |= Qt::FramelessWindowHint;
        return flags;
    }
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (!(tpl.style & res::WS_THICKFRAME))
        flags |= Qt::MSWindowsFixedSizeDialogHint;
    if (tpl.style & res::WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (tpl.style & res::WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (tpl.style & res::WS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// Where a dialog of inner size goes: its frame centred over the owner's (over the screen
// when the owner is hidden or minimised, or there is none), kept on that screen.
QPoint CentredFramePosition(QSize inner, QWidget* owner)
{
    QMargins margins;
    QRect area;
    QScreen* screen = nullptr;
    if (owner && owner->isVisible() && !owner->isMinimized()) {
        area = owner->frameGeometry();
        screen = owner->screen();
        if (QWindow* handle = owner->windowHandle())
            margins = handle->frameMargins();   // the dialog's frame will look alike
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect available = screen ? screen->availableGeometry() : QRect();
    if (area.isEmpty())
        area = available;
    QSize outer = inner.grownBy(margins);
    QPoint pos = area.topLeft() + QPoint((area.width() - outer.width()) / 2, (area.height() - outer.height()) / 2);
    if (!available.isEmpty()) {
        pos.setX(std::max(available.left(), std::min(pos.x(), available.right() + 1 - outer.width())));
        pos.setY(std::max(available.top(), std::min(pos.y(), available.bottom() + 1 - outer.height())));
    }
    return pos;
}

} // namespace

void CDialog::CreateFromTemplate()
{
    const res::DialogTemplate* tpl = FindTemplate(m_templateId);
    if (!tpl || m_widget)
        return;
    framework::InstallFontSubstitutions();
    InstallHelpKey();
    QWidget* parentWidget = GetParent() ? GetParent()->Widget() : nullptr;
    if (parentWidget)
        parentWidget = parentWidget->window();
    auto* widget = new DialogWidget(this, parentWidget, FlagsFor(*tpl));
    m_widget = widget;
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    // Template texts are source literals, UTF-8 whatever the code page; once on the widgets,
    // GetWindowText and DDX hand them out in the active code page like any other text.
    const QString caption = QString::fromUtf8(tpl->caption.data(), qsizetype(tpl->caption.size()));
    widget->setWindowTitle(caption);
    widget->setAccessibleName(caption);
    if (tpl->exStyle & res::WS_EX_TRANSPARENT)
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Dialog units follow the template font, as the dialog manager measures them.
    QFont font = widget->font();
    if (!tpl->fontFace.empty() && tpl->pointSize > 0) {
        LOGFONTA lf{};
        lf.lfHeight = -MulDiv(tpl->pointSize, ScreenDpi(), 72);
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        SetFaceName(lf, platform::FromUtf8(tpl->fontFace));
        font = framework::ToQFont(lf);
        widget->setFont(font);
    }
    QFontMetrics metrics(font);
    int alphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_controls->baseX = std::max(1, (alphabet / 26 + 1) / 2);
    m_controls->baseY = std::max(1, metrics.height());

    RECT client = MapDialogRect(RECT{tpl->x, tpl->y, tpl->x + tpl->cx, tpl->y + tpl->cy});
    // Without a sizing border the user cannot size the window (a modal frame is fixed).
    if (tpl->style & res::WS_THICKFRAME)
        widget->resize(client.Width(), client.Height());
    else
        widget->SetFixedFrame(QSize(client.Width(), client.Height()));
    CWinApp* app = AfxGetApp();
    bool mainWindow = (tpl->exStyle & res::WS_EX_APPWINDOW) || (app && app->m_pMainWnd == this);
    if (mainWindow) {
        QPoint origin = parentWidget ? parentWidget->geometry().topLeft() : QPoint(0, 0);
        widget->move(origin + QPoint(client.left, client.top));
    } else {
        QWidget* over = parentWidget;
        if (!over && app && app->m_pMainWnd && app->m_pMainWnd != this && app->m_pMainWnd->Widget())
            over = app->m_pMainWnd->Widget()->window();
        widget->move(CentredFramePosition(widget->size(), over));
    }

    QString lastLabel;
    for (const res::ControlTemplate& ct : tpl->controls) {
        QWidget* control = nullptr;
        QString text = QString::fromUtf8(ct.text.data(), qsizetype(ct.text.size()));
        switch (ct.cls) {
        case res::ControlClass::PushButton:
        case res::ControlClass::DefPushButton: {
            auto* button = new QPushButton(text, widget);
            button->setAutoDefault(true);
            if (ct.cls == res::ControlClass::DefPushButton || (ct.style & 0x0F) == res::BS_DEFPUSHBUTTON)
                button->setDefault(true);
            int id = ct.id;
            QObject::connect(button, &QPushButton::clicked, widget,
                             [this, id] { DispatchControlEvent(id, ControlEvent::Clicked); });
            control = button;
            break;
        }
        case res::ControlClass::CheckBox: {
            auto* box = new QCheckBox(text, widget);
            int id = ct.id;
            QObject::connect(box, &QCheckBox::clicked, widget,
                             [this, id] { DispatchControlEvent(id, ControlEvent::Clicked); });
            control = box;
            break;
        }
        case res::ControlClass::Edit: {
            auto* edit = new QLineEdit(widget);
            int id = ct.id;
            QObject::connect(edit, &QLineEdit::textChanged, widget,
                             [this, id] { DispatchControlEvent(id, ControlEvent::EditChange); });
            edit->setAccessibleName(lastLabel);
            control = edit;
            break;
        }
        case res::ControlClass::Static: {
            auto* label = new QLabel(text, widget);
            lastLabel = text;
            control = label;
            break;
        }
        case res::ControlClass::ListBox: {
            auto* list = new QListWidget(widget);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            list->setAccessibleName(lastLabel);
            control = list;
            break;
        }
        case res::ControlClass::TreeView: {
            auto* tree = framework::CreateTreeViewWidget(widget, ct.style);
            tree->setAccessibleName(lastLabel);
            control = tree;
            break;
        }
        }
        if (!control)
            continue;
        if (!text.isEmpty())
            control->setAccessibleName(text);
        RECT r = MapDialogRect(RECT{ct.x, ct.y, ct.x + ct.cx, ct.y + ct.cy});
        control->setGeometry(r.left, r.top, r.Width(), r.Height());
        if (ct.style & res::WS_DISABLED)
            control->setEnabled(false);
        if (ct.cls == res::ControlClass::Static)
            control->setFocusPolicy(Qt::NoFocus);
        else if (!(ct.style & res::WS_TABSTOP))
            control->setFocusPolicy(Qt::ClickFocus);
        control->setProperty("tarnwellControlId", ct.id);
        if (ct.id != res::IDC_STATIC) {
            Controls::Control& entry = m_controls->byId[ct.id];
            entry.widget = control;
            entry.cls = ct.cls;
            entry.own = std::make_unique<CWnd>();
            entry.own->AttachWidget(control, ct.id, this);
        }
    }
    AttachWidget(widget, 0, GetParent());
    if (m_controls->bigIcon)
        widget->setWindowIcon(QIcon(QPixmap(m_controls->bigIcon)));
}

void CDialog::DestroyWidget()
{
    auto& open = OpenDialogs();
    if (!m_running)
        open.erase(std::remove(open.begin(), open.end(), this), open.end());
    for (auto& [id, timer] : m_controls->timers)
        delete timer;
    m_controls->timers.clear();
    std::map<int, Controls::Control> controls = std::move(m_controls->byId);
    m_controls->byId.clear();
    for (auto& [id, control] : controls) {
        if (control.bound)
            control.bound->DetachWidget();
        if (control.own)
            control.own->DetachWidget();
    }
    controls.clear();
    if (m_widget) {
        m_widget->ForgetOwner();
        DialogWidget* widget = m_widget;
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
        CallOnUiThread([&] { result = DoModal(); });
        return result;
    }
    CreateFromTemplate();
    if (!m_widget)
        return -1;
    OpenDialogs().push_back(this);
    m_running = true;
    m_controls->ended = false;
    m_result = 0;
    m_widget->setWindowModality(Qt::ApplicationModal);
    BOOL defaultFocus = OnInitDialog();
    if (!m_controls->ended && m_widget) {
        m_widget->show();
        m_widget->ReportGeometry();
        if (defaultFocus)
            FocusFirstControl(m_widget);
        QPointer<DialogWidget> guard = m_widget;
        QTimer::singleShot(0, m_widget, [this, guard] {
            if (guard && m_running && !m_controls->ended)
                GetUiSeam().DialogShown(*this);
        });
        QEventLoop loop;
        m_controls->loop = &loop;
        if (!m_controls->ended)
            loop.exec(QEventLoop::DialogExec);
        m_controls->loop = nullptr;
    }
    m_running = false;
    DestroyWindow();
    auto& open = OpenDialogs();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    GetUiSeam().DialogEnded(*this, m_result);
    return m_result;
}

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
        QTimer*& timer = m_controls->timers[id];
        if (!timer) {
            timer = new QTimer(m_widget);
            QObject::connect(timer, &QTimer::timeout, m_widget, [this, id] { DispatchTimer(id); });
        }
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
        if (m_widget && icon && big)
            m_widget->setWindowIcon(QIcon(QPixmap(icon)));
    });
}

void CDialog::DrawIcon(int x, int y, HICON icon)
{
    if (!m_widget || !icon)
        return;
    if (QPainter* painter = m_widget->ActivePainter())
        painter->drawPixmap(x, y, QPixmap(icon));
}

// ---------------------------------------------------------------------------------------
// Delivery

void CDialog::DispatchControlEvent(int controlId, ControlEvent event)
{
    if (m_exchanging > 0)
        return;   // refreshing the controls is not the user's change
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

void CDialog::DispatchTimer(UINT_PTR id)
{
    OnTimer(id);
}

BOOL SendCommand(CWnd* target, UINT id)
{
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
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCommand(UINT id)
{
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

// ---------------------------------------------------------------------------------------
// Data exchange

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

void DDX_Control(CDataExchange* pDX, int controlId, CWnd& control)
{
    CDialog* dialog = pDX->m_pDlgWnd;
    CallOnUiThread([&] { dialog->BindControl(controlId, control); });
}

void CDialog::ForgetControl(CWnd* control)
{
    for (auto& [id, entry] : m_controls->byId)
        if (entry.bound == control)
            entry.bound = nullptr;
}

void CDialog::BindControl(int controlId, CWnd& control)
{
    auto found = m_controls->byId.find(controlId);
    if (found == m_controls->byId.end() || !found->second.widget || found->second.bound)
        return;
    found->second.bound = &control;
    control.AttachWidget(found->second.widget, controlId, this);
}
