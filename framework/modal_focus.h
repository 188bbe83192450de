// The keys back to a window's owner when the window closes (framework-internal).
#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace framework {

// To be called just before the top-level window closing is hidden: if it holds the keys, its
// owner (its parent's window, else fallback) is activated first, as the window system does on
// Windows and a window manager on X. A bare X server does not: once the window is gone the
// focus falls to the root window, and keys go nowhere until the user clicks. Before the hide,
// not after it: the server refuses a focus change stamped earlier than the unmapping's.
void PassKeysToOwner(QWidget* closing, QWidget* fallback = nullptr);

// A dialog that passes the keys on whenever it is hidden (closed by a button, Esc, the close
// box or the program); one without a parent to the window that was active when it was shown.
template <class Dialog>
class PassesKeysOnClose : public Dialog {
public:
    using Dialog::Dialog;

    void setVisible(bool visible) override
    {
        if (visible && !this->isVisible())
            m_activeBefore = QApplication::activeWindow();
        else if (!visible)
            PassKeysToOwner(this, m_activeBefore);
        Dialog::setVisible(visible);
    }

private:
    QPointer<QWidget> m_activeBefore;
};

} // namespace framework
