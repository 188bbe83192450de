/*
 * Carries out Win32-style window calls on a Qt widget. Public operations hop to the UI thread
 * through CallOnUiThread, which waits, so their lambdas can capture locals by reference and fill
 * in the result before the method returns. The widget is looked up inside that hop and may be
 * gone; the operation then does nothing and its default result stands. AttachWidget has to come
 * first to bind a widget, and the attach and detach functions run directly on the calling thread.
 * Text set by the program is remembered next to its displayed form, which lets reading return the
 * original bytes.
 */
#include "framework/wnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

#include "framework/dialog_widget.h"
#include "framework/font.h"
#include "framework/font_qt.h"
#include "framework/text_qt.h"
#include "framework/ui_thread.h"

using framework::CallOnUiThread;

struct CWnd::Impl {
    // Becomes null by itself when Qt destroys the widget, which is why a null test is enough to
    // notice a closed window.
    QPointer<QWidget> widget;
    // The bytes last set and how they were shown, so unchanged text reads back exactly.
    std::string lastProgramText;
    // Compared with the widget's present text; a difference means that lastProgramText no longer
    // describes what is shown.
    QString lastShownText;
    bool hasLastText = false;
};

namespace {

// question's answer about wnd's widget, asked on the UI thread; FALSE without a widget.
template <class Question>
BOOL AskWidget(const CWnd& wnd, const Question& question)
{
    BOOL result = FALSE;
    CallOnUiThread([&] {
        if (QWidget* w = wnd.Widget())
            result = question(w) ? TRUE : FALSE;
    });
    return result;
}

} // namespace

CWnd::CWnd() : m_impl(std::make_unique<Impl>()) {}

// The derived part is already destroyed here, so the parent can use the pointer it receives only
// as a plain CWnd or for its identity.
CWnd::~CWnd()
{
    // A member control bound by DDX_Control dies before its dialog: the dialog unbinds it.
    if (CWnd* parent = m_parent; parent && parent != this)
        CallOnUiThread([&] { parent->OnChildDestroyed(this); });
}

QWidget* CWnd::Widget() const
{
    return m_impl->widget.data();
}

void CWnd::AttachWidget(QWidget* widget, int controlId, CWnd* parent)
{
    m_impl->widget = widget;
    m_controlId = controlId;
    m_parent = parent;
    // Runs last so that the hook already finds the widget, id and parent in place.
    OnAttached();
}

void CWnd::DetachWidget()
{
    // The hook runs while Widget() still answers, so signals can be unhooked. If Qt has already
    // destroyed the widget, the hook is skipped. The id and the parent stay set after detaching.
    if (m_impl->widget)
        OnDetaching();
    m_impl->widget = nullptr;
}

bool CWnd::IsWindow() const
{
    bool result = false;
    CallOnUiThread([&] { result = m_impl->widget != nullptr; });
    return result;
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    BOOL wasDisabled = FALSE;
    CallOnUiThread([&] {
        if (QWidget* w = Widget()) {
            // Read before the change, because the result describes the earlier state.
            wasDisabled = w->isEnabled() ? FALSE : TRUE;
            w->setEnabled(enable != FALSE);
        }
    });
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    return AskWidget(*this, [](QWidget* w) { return w->isEnabled(); });
}

BOOL CWnd::ShowWindow(int command)
{
    BOOL wasVisible = FALSE;
    CallOnUiThread([&] {
        QWidget* w = Widget();
        if (!w)
            return;
        wasVisible = w->isVisible() ? TRUE : FALSE;
        // SW_SHOW has no case of its own and goes to the default with any unlisted command.
        switch (command) {
        case SW_HIDE: w->hide(); break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE: w->showMinimized(); break;
        case SW_SHOWMAXIMIZED: w->showMaximized(); break;
        case SW_RESTORE:
        case SW_SHOWNORMAL: w->showNormal(); break;
        default: w->show(); break;
        }
    });
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const
{
    return AskWidget(*this, [](QWidget* w) { return w->isVisible(); });
}

BOOL CWnd::IsIconic() const
{
    // A control yields FALSE even while the window around it is minimised, since isWindow() holds
    // only for a top-level widget.
    return AskWidget(*this, [](QWidget* w) { return w->window()->isMinimized() && w->isWindow(); });
}

BOOL CWnd::IsZoomed() const
{
    return AskWidget(*this, [](QWidget* w) { return w->isWindow() && w->isMaximized(); });
}

void CWnd::SetFocus()
{
    CallOnUiThread([&] {
        if (QWidget* w = Widget())
            w->setFocus(Qt::OtherFocusReason);
    });
}

namespace {

// Tests the widget kinds in the same order as SetWindowText. The two must agree, or the text read
// back would not match lastShownText and the original bytes would be lost.
QString ReadWidgetText(QWidget* w)
{
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    return w->windowTitle();
}

} // namespace

void CWnd::SetWindowText(const std::string& text)
{
    CallOnUiThread([&] {
        QWidget* w = Widget();
        if (!w)
            return;
        QString shown = framework::ToQString(text);
        // Stored before the widget changes: textChanged handlers run inside setText, and one that
        // calls GetWindowText must already get the new bytes.
        m_impl->lastProgramText = text;
        m_impl->lastShownText = shown;
        m_impl->hasLastText = true;
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (edit->text() != shown)
                edit->setText(shown);
            else
                emit edit->textChanged(shown);   // WM_SETTEXT always reports EN_CHANGE
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            button->setText(shown);
            button->setAccessibleName(shown);
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            label->setText(shown);
            label->setAccessibleName(shown);
        } else {
            w->setWindowTitle(shown);
            // A screen reader announces a window by its text.
            if (w->isWindow())
                w->setAccessibleName(shown);
        }
    });
}

std::string CWnd::GetWindowText() const
{
    std::string result;
    CallOnUiThread([&] {
        QWidget* w = Widget();
        if (!w)
            return;
        QString now = ReadWidgetText(w);
        // Compares content, not edits: if the user types a letter and deletes it again, the
        // program's bytes still come back. Any other text is converted from what the widget shows.
        if (m_impl->hasLastText && now == m_impl->lastShownText)
            result = m_impl->lastProgramText;
        else
            result = framework::FromQString(now);
    });
    return result;
}

namespace {

RECT ToRect(const QRect& r)
{
    // Right and bottom lie one past the last pixel, as in Win32, whereas QRect::right() is the
    // last pixel itself. Left 10 and width 100 give right 110, not 109.
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

} // namespace

void CWnd::GetWindowRect(RECT* rect) const
{
    if (!rect)
        return;
    *rect = RECT{};
    CallOnUiThread([&] {
        QWidget* w = Widget();
        if (!w)
            return;
        // Tested before isWindow() because a dialog widget reports its outer rectangle through its
        // own function.
        if (auto* dialogWidget = dynamic_cast<DialogWidget*>(w)) {
            *rect = ToRect(dialogWidget->OuterGeometry());
        } else if (w->isWindow()) {
            *rect = ToRect(w->frameGeometry());
        } else {
            QPoint topLeft = w->mapToGlobal(QPoint(0, 0));
            *rect = ToRect(QRect(topLeft, w->size()));
        }
    });
}

void CWnd::GetClientRect(RECT* rect) const
{
    if (!rect)
        return;
    *rect = RECT{};
    CallOnUiThread([&] {
        if (QWidget* w = Widget())
            *rect = RECT{0, 0, w->width(), w->height()};
    });
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    (void)insertAfter;
    BOOL ok = FALSE;
    CallOnUiThread([&] {
        QWidget* w = Widget();
        if (!w)
            return;
        ok = TRUE;
        // No screen is this large; the toolkit's styles paint a control into an image of
        // its full size, so a size from a bad setting must not reach them unbounded.
        constexpr int kMaxExtent = 16384;
        // A width of -5 becomes 0 and one of 20000 becomes 16384. This applies to all three
        // branches below.
        cx = std::clamp(cx, 0, kMaxExtent);
        cy = std::clamp(cy, 0, kMaxExtent);
        if (auto* dialogWidget = dynamic_cast<DialogWidget*>(w)) {
            std::optional<QPoint> pos;
            std::optional<QSize> size;
            if (!(flags & SWP_NOMOVE))
                pos = QPoint(x, y);
            if (!(flags & SWP_NOSIZE))
                size = QSize(cx, cy);
            dialogWidget->SetOuterGeometry(pos, size);
            // WM_MOVE and WM_SIZE are sent before SetWindowPos returns.
            dialogWidget->ReportGeometry();
        } else if (w->isWindow()) {
            QRect frame = w->frameGeometry();
            QRect inner = w->geometry();
            // Qt's resize takes the inner size while cx and cy are outer ones. With a frame 816
            // wide around an inner 800, extraW is 16, so cx = 416 resizes the inside to 400.
            int extraW = frame.width() - inner.width();
            int extraH = frame.height() - inner.height();
            if (!(flags & SWP_NOSIZE))
                w->resize(std::max(cx - extraW, 0), std::max(cy - extraH, 0));
            if (!(flags & SWP_NOMOVE)) {
                w->move(QPoint(x, y));
                // The position is the frame's, as given: a platform that nudges windows back
                // onto the screen when only the inner rectangle is set must not move it.
                if (QWindow* handle = w->windowHandle(); handle && w->isVisible())
                    handle->setFramePosition(QPoint(x, y));
            }
        } else {
            // Starting from the present geometry keeps whichever part the flags exclude: moveTo
            // leaves the size alone and setSize leaves the top left corner.
            QRect g = w->geometry();
            if (!(flags & SWP_NOMOVE))
                g.moveTo(x, y);
            if (!(flags & SWP_NOSIZE))
                g.setSize(QSize(cx, cy));
            w->setGeometry(g);
        }
        if (!(flags & SWP_NOREDRAW))
            w->update();
    });
    return ok;
}

void CWnd::MoveWindow(int x, int y, int cx, int cy, BOOL repaint)
{
    SetWindowPos(nullptr, x, y, cx, cy, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW));
}

void CWnd::ClientToScreen(POINT* point) const
{
    if (!point)
        return;
    CallOnUiThread([&] {
        if (QWidget* w = Widget()) {
            QPoint p = w->mapToGlobal(QPoint(point->x, point->y));
            point->x = p.x();
            point->y = p.y();
        }
    });
}

void CWnd::SetFont(const CFont* font, BOOL redraw)
{
    // The description is copied on the calling thread before the hop. Only the pointer goes into
    // m_font, so the CFont must outlive any use of what GetFont returns. A null or uncreated font
    // is still recorded, but the widget keeps its present font.
    LOGFONTA lf = font && font->IsCreated() ? font->LogFont() : LOGFONTA{};
    CallOnUiThread([&] {
        m_font = font;
        if (!font || !font->IsCreated())
            return;
        if (QWidget* w = Widget()) {
            w->setFont(framework::ToQFont(lf));
            if (redraw)
                w->update();
        }
    });
}

const CFont* CWnd::GetFont() const
{
    const CFont* font = nullptr;
    // Read on the UI thread, where SetFont writes it, so the two cannot race.
    CallOnUiThread([&] { font = m_font; });
    return font;
}

void CWnd::Invalidate(BOOL erase)
{
    (void)erase;
    CallOnUiThread([&] {
        if (QWidget* w = Widget())
            w->update();
    });
}

void CWnd::Click()
{
    CallOnUiThread([&] {
        // The cast gives null for a missing widget as well as for one that is not a button, so
        // both are ignored.
        if (auto* button = qobject_cast<QAbstractButton*>(Widget()))
            button->click();
    });
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        return 0;
    }
}
