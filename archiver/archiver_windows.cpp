/*
 * Reports the progress of an archive run in a small window and its failure in a message box,
 * though the run may be on a thread of its own. The run calls the progress methods; Update limits
 * how often they reach the screen, and OnGuiThread carries the widget work to the owner's thread,
 * directly or by a queued call. A cancel travels back through a shared atomic flag that the run
 * polls with IsCancelled. Without an owner nothing is shown. An object serves the thread that
 * constructed it, since the choice between direct and queued calls is made once there.
 */
#include "archiver/archiver_windows.h"

#include <future>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "platform/codepage.h"

namespace {

// Counted from the construction of the object, not from OnStart.
constexpr auto kShowAfter = std::chrono::milliseconds(500);
constexpr auto kUpdateEvery = std::chrono::milliseconds(100);
const char* const kCaption = "UNLHA32";

QString ToQString(const std::string& s)
{
    std::u32string u = platform::ToUnicode(s);
    return QString::fromUcs4(u.data(), static_cast<qsizetype>(u.size()));
}

}  // namespace

WindowedProgress::WindowedProgress(QWidget* owner) : m_owner(owner)
{
    m_onGuiThread = owner && QThread::currentThread() == owner->thread();
    m_start = m_lastUpdate = std::chrono::steady_clock::now();
}

// With wait set, the caller resumes only after f has run, so f may then set members the caller
// relies on. Without it f runs later and must carry copies of the changing values.
template <class F>
void WindowedProgress::OnGuiThread(F f, bool wait)
{
    if (!m_owner)
        return;
    if (m_onGuiThread) {
        f();
        return;
    }
    // Never blocking from the GUI thread itself (handled above): that would deadlock.
    QMetaObject::invokeMethod(m_owner.data(), std::move(f), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

WindowedProgress::~WindowedProgress() { Close(); }

void WindowedProgress::OnStart(uint64_t totalBytes, std::size_t)
{
    m_total = totalBytes;
}

void WindowedProgress::OnMember(const std::string& display)
{
    m_current = display;
    Update(true);
}

void WindowedProgress::OnBytes(uint64_t doneBytes)
{
    m_done = doneBytes;
    Update(false);
}

bool WindowedProgress::IsCancelled()
{
    // A run on the GUI thread blocks its event loop, so a click on the button is only seen if
    // events are handled here, before the flag is read.
    if (m_onGuiThread && m_shown)
        QCoreApplication::processEvents();  // run on the GUI thread: keep the window alive
    return m_cancel->load();
}

void WindowedProgress::Update(bool force)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - m_start < kShowAfter || (!force && now - m_lastUpdate < kUpdateEvery))
        return;
    // Even a forced update is dropped within 25 ms of the last one: of many small members finished
    // in a burst, only some names are displayed.
    if (m_shown && now - m_lastUpdate < kUpdateEvery / 4)
        return;
    m_lastUpdate = now;
    const QString text = QStringLiteral("圧縮中: ") + ToQString(m_current);
    const int percent = m_total ? static_cast<int>(m_done * 100 / m_total) : 0;
    if (!m_shown) {
        m_shown = true;
        auto cancel = m_cancel;
        // This call waits, so the label and bar pointers are set before the first queued update
        // can use them. The button's handlers hold their own share of the flag instead of reaching
        // it through this object.
        OnGuiThread([this, cancel, text, percent] {
            auto* dialog = new QDialog(m_owner.data(), Qt::Dialog);
            dialog->setWindowTitle(kCaption);
            auto* layout = new QVBoxLayout(dialog);
            auto* label = new QLabel(text, dialog);
            label->setMinimumWidth(360);
            auto* bar = new QProgressBar(dialog);
            bar->setRange(0, 100);
            bar->setValue(percent);
            auto* button = new QPushButton(QStringLiteral("キャンセル"), dialog);
            layout->addWidget(label);
            layout->addWidget(bar);
            layout->addWidget(button);
            QObject::connect(button, &QPushButton::clicked, dialog, [cancel, button] {
                cancel->store(true);
                button->setEnabled(false);
            });
            // Closing the window asks for the same as the button.
            QObject::connect(dialog, &QDialog::rejected, dialog, [cancel] { cancel->store(true); });
            m_dialog = dialog;
            m_label = label;
            m_bar = bar;
            dialog->show();
        }, true);
        return;
    }
    OnGuiThread([this, text, percent] {
        if (m_label)
            m_label->setText(text);
        if (m_bar)
            m_bar->setValue(percent);
    }, false);
}

void WindowedProgress::ShowFailure(const std::string& report)
{
    if (!m_owner)
        return;
    const QString text = ToQString(report).trimmed();
    if (m_onGuiThread) {
        QMessageBox box(QMessageBox::Warning, kCaption, text, QMessageBox::Ok, m_owner.data());
        box.exec();
        return;
    }
    // The box is opened on the GUI thread without a nested loop; this thread waits for the
    // answer, or for the owner to go away with its box.
    struct Answer {
        // Closing the box emits finished and later destroyed, and a promise set twice throws; the
        // exchange lets only the first through. If the owner is destroyed with the box, destroyed
        // alone gives the answer.
        std::promise<void> promise;
        std::atomic<bool> given{false};
        void Give()
        {
            if (!given.exchange(true))
                promise.set_value();
        }
    };
    auto answer = std::make_shared<Answer>();
    std::future<void> closed = answer->promise.get_future();
    QMetaObject::invokeMethod(m_owner.data(), [owner = m_owner, text, answer] {
        auto* box = new QMessageBox(QMessageBox::Warning, kCaption, text, QMessageBox::Ok, owner.data());
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, box, [answer] { answer->Give(); });
        QObject::connect(box, &QObject::destroyed, [answer] { answer->Give(); });
        box->open();
    }, Qt::QueuedConnection);
    // If the owner dies before the queued call runs, no box is made and no answer comes, hence the
    // look at the owner every 200 ms.
    while (closed.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout)
        if (!m_owner)
            return;
}

void WindowedProgress::Close()
{
    if (!m_shown)
        return;
    m_shown = false;
    // Waiting matters: updates queued earlier for the same owner run before this deletion, so none
    // is left to use this object once the destructor returns.
    OnGuiThread([this] { delete m_dialog.data(); }, true);
}
