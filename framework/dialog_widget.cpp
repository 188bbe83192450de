// The Qt window behind a CDialog: reports its geometry, closing and painting to the dialog and
// keeps the outer size asked for until the window manager has framed it.
#include "framework/dialog_widget.h"

#include <QCloseEvent>
#include <QEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include "framework/dialog_window_owner.h"

DialogWidget::DialogWidget(DialogWindowOwner* owner, QWidget* parent, Qt::WindowFlags flags)
    : PassesKeysOnClose(parent, flags), m_owner(owner)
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
        m_owner->DispatchCancel();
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
