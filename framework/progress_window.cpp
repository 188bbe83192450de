/*
 * Runs a progress window from inside a long job on the UI thread, with the job's own calls to Step
 * as its only clock. Step disables the owner's top-level window on its first call, creates the
 * dialog once the delay is over, then rewrites its labels at intervals, and ends by pumping UI
 * events. The destructor takes all of this down again. Live objects form a stack through g_active
 * and m_outer, so they must be destroyed innermost first.
 */
#include "framework/progress_window.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "framework/app.h"
#include "framework/message_box.h"
#include "framework/text_qt.h"
#include "framework/ui_thread.h"
#include "platform/profile.h"

namespace {

constexpr auto kRefreshInterval = std::chrono::milliseconds(100);
constexpr int kWidthInCharacters = 48;

// Top of the stack of live progress windows; a plain pointer without a lock, hence UI thread only.
CProgressWindow* g_active = nullptr;

// No close box, and neither Esc nor the window manager ends it: the run ends it.
class ProgressDialog : public QDialog {
public:
    explicit ProgressDialog(QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
    }

protected:
    // QDialog turns Esc into reject(), which would hide the dialog, so it does nothing here.
    void reject() override {}
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// A disabled window still takes its close box; while the run goes on that must not end it.
class CloseEater : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close) {
            event->ignore();
            // Returning true keeps the event from the window's own closeEvent.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

// The QPointers turn null when Qt destroys their widget, for example the dialog along with its
// parent window. The labels are raw children of the dialog, so use them only while dialog is not
// null.
struct CProgressWindow::Impl {
    QPointer<QWidget> ownerWindow;
    std::unique_ptr<CloseEater> closeEater;
    QPointer<ProgressDialog> dialog;
    QLabel* status = nullptr;
    QLabel* detail = nullptr;
};

CProgressWindow::CProgressWindow(CWnd* owner, int showAfterMs)
    : m_run(std::make_unique<Impl>()),
      m_owner(owner),
      m_showAfter(showAfterMs),
      m_started(std::chrono::steady_clock::now()),
      m_outer(g_active)
{
    g_active = this;
}

CProgressWindow::~CProgressWindow()
{
    if (m_run->dialog) {
        DetachWidget();
        m_run->dialog->hide();
        delete m_run->dialog.data();
    }
    if (QWidget* window = m_run->ownerWindow.data()) {
        window->removeEventFilter(m_run->closeEater.get());
        // With nested runs on one window, the inner one finds it already disabled and must leave
        // it so for the outer one.
        if (!m_ownerWasDisabled)
            window->setEnabled(true);
    }
    if (g_active == this)
        g_active = m_outer;
}

CProgressWindow* CProgressWindow::Active()
{
    return g_active;
}

void CProgressWindow::Step(const DescribeFn& describe)
{
    const auto now = std::chrono::steady_clock::now();
    if (!m_blocking)
        BlockOwner();
    // The delay counts from construction, not from the first Step. With 500 ms, a Step at 480 ms
    // shows nothing and one at 530 ms shows the window and fills it at once.
    if (!m_shown) {
        if (now - m_started >= m_showAfter) {
            Show();
            Refresh(describe);
        }
    } else if (now - m_lastRefresh >= kRefreshInterval) {
        Refresh(describe);
    }
    // Painting, timers and the scanners' calls into the UI thread go on meanwhile.
    ProcessUiEvents(0);
}

void CProgressWindow::BlockOwner()
{
    // Set before the owner is looked up, so a run without an owner widget doesn't try again at
    // each Step.
    m_blocking = true;
    QWidget* widget = m_owner ? m_owner->Widget() : nullptr;
    if (!widget)
        return;
    QWidget* window = widget->window();
    m_run->ownerWindow = window;
    // Disabled, the owner takes no click or key, so none of its commands can start; the
    // windows it owns (this one, the run's message boxes) stay enabled.
    m_ownerWasDisabled = !window->isEnabled();
    window->setEnabled(false);
    m_run->closeEater = std::make_unique<CloseEater>();
    window->installEventFilter(m_run->closeEater.get());
}

void CProgressWindow::Show()
{
    m_shown = true;
    auto* dialog = new ProgressDialog(m_run->ownerWindow.data());
    dialog->setWindowModality(Qt::WindowModal);
    CWinApp* app = AfxGetApp();
    dialog->setWindowTitle(framework::ToQString(app ? app->AppName() : platform::ApplicationName()));

    auto* layout = new QVBoxLayout(dialog);
    m_run->status = new QLabel(dialog);
    m_run->detail = new QLabel(dialog);
    // Plain text, because Qt's automatic detection could take a text with tags in it for markup.
    m_run->detail->setTextFormat(Qt::PlainText);
    m_run->status->setTextFormat(Qt::PlainText);
    layout->addWidget(m_run->status);
    layout->addWidget(m_run->detail);
    // A fixed width keeps the window from resizing with each new text: at an average of 7 pixels a
    // character, 48 * 7 = 336 pixels.
    const int width = dialog->fontMetrics().averageCharWidth() * kWidthInCharacters;
    m_run->status->setFixedWidth(width);
    m_run->detail->setFixedWidth(width);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_run->dialog = dialog;
    AttachWidget(dialog, 0, nullptr);
    dialog->show();
}

void CProgressWindow::Refresh(const DescribeFn& describe)
{
    // Taken before describe runs, so the time describe needs counts toward the 100 ms interval.
    m_lastRefresh = std::chrono::steady_clock::now();
    if (describe)
        m_text = describe();
    // The dialog may have gone with its parent; m_text is already updated, so ShownText still
    // works.
    if (!m_run->dialog)
        return;
    m_run->status->setText(framework::ToQString(m_text.status));
    // A deep path keeps its drive and its last names in view.
    const QString detail = framework::ToQString(m_text.detail);
    m_run->detail->setText(m_run->detail->fontMetrics().elidedText(
        detail, Qt::ElideMiddle, m_run->detail->width()));
    m_run->detail->setToolTip(detail);
}

std::string CProgressWindow::ShownText() const
{
    return m_text.status + "\n" + m_text.detail;
}

int CProgressWindow::MessageBox(const std::string& text, unsigned type)
{
    // Without a live dialog this object has no window to put the box over.
    if (!m_shown || !m_run->dialog)
        return AfxMessageBox(text, type);
    CWinApp* app = AfxGetApp();
    return MessageBoxA(this, text, app ? app->AppName() : platform::ApplicationName(), type);
}
