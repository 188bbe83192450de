#include "framework/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace framework {
namespace {

// Where the frame of a window of inner size goes over owner, with the frame margins given.
QPoint CentredFramePosition(QSize inner, QWidget* owner, const QMargins& margins)
{
    QRect area;
    QScreen* screen = nullptr;
    if (owner && owner->isVisible() && !owner->isMinimized()) {
        area = owner->frameGeometry();
        screen = owner->screen();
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

QMargins OwnerMargins(QWidget* owner)
{
    if (owner && owner->isVisible() && !owner->isMinimized())
        if (QWindow* handle = owner->windowHandle())
            return handle->frameMargins();   // the new window's frame will look alike
    return QMargins();
}

// Centres the window once more when its first exposure shows its own frame; a frame can
// differ from the owner's (a fixed one has no sizing handle), which the estimate missed.
class Recentre : public QObject {
public:
    // innerPlaced: the inner window was placed instead of the frame.
    Recentre(QWidget* window, QWidget* owner, bool innerPlaced, QPoint framePlaced, QMargins estimate)
        : QObject(window), m_window(window), m_owner(owner), m_innerPlaced(innerPlaced),
          m_framePlaced(framePlaced), m_estimate(estimate)
    {
        window->installEventFilter(this);
        Watch();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Show)
            Watch();
        if (m_handle && watched == m_handle && event->type() == QEvent::Expose && m_handle->isExposed()) {
            m_handle->removeEventFilter(this);
            m_window->removeEventFilter(this);
            Apply();
            deleteLater();
        }
        return false;
    }

private:
    void Watch()
    {
        QWindow* handle = m_window->windowHandle();
        if (!handle || handle == m_handle)
            return;
        m_handle = handle;
        handle->installEventFilter(this);
    }

    void Apply()
    {
        QMargins own = m_handle->frameMargins();
        if (own == m_estimate)
            return;
        // A window placed by its frame may have been moved since by the program. One placed by
        // its inner window is a box in its show, which nothing moves before it is on the screen
        // (and whose frame position the toolkit may not have heard of yet).
        if (!m_innerPlaced && m_window->frameGeometry().topLeft() != m_framePlaced)
            return;
        m_handle->setFramePosition(CentredFramePosition(m_window->size(), m_owner, own));
    }

    QWidget* m_window;
    QPointer<QWidget> m_owner;
    QPointer<QWindow> m_handle;
    bool m_innerPlaced;
    QPoint m_framePlaced;
    QMargins m_estimate;
};

} // namespace

void CentreOverOwner(QWidget* window, QWidget* owner)
{
    QMargins estimate = OwnerMargins(owner);
    QPoint pos = CentredFramePosition(window->size(), owner, estimate);
    // A move is taken as the frame's position by a window not yet made, and by one whose
    // frame the toolkit knows. One made but not yet framed (a box in its show) is placed by
    // its inner window, which the frame will then surround.
    bool made = window->testAttribute(Qt::WA_WState_Created);
    bool framed = window->geometry().topLeft() != window->frameGeometry().topLeft();
    std::optional<QPoint> inner;
    if (made && !framed)
        inner = pos + QPoint(estimate.left(), estimate.top());
    window->move(inner.value_or(pos));
    new Recentre(window, owner, inner.has_value(), pos, estimate);
}

} // namespace framework
