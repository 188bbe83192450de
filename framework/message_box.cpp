#include "framework/message_box.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "framework/app.h"
#include "framework/help_key.h"
#include "framework/modal_focus.h"
#include "framework/seam.h"
#include "framework/text_qt.h"
#include "framework/translation_qt.h"
#include "framework/ui_thread.h"
#include "framework/window_placement.h"
#include "framework/wnd.h"
#include "platform/profile.h"

namespace {

struct ButtonSpec {
    QMessageBox::StandardButton button;
    const char* text;   // "&" marks the mnemonic
};

// The buttons of each box in the order and words of the system's own boxes.
std::vector<ButtonSpec> ButtonsFor(unsigned type)
{
    const ButtonSpec ok{QMessageBox::Ok, "OK"};
    const ButtonSpec cancel{QMessageBox::Cancel, "キャンセル"};
    const ButtonSpec abort{QMessageBox::Abort, "中止(&A)"};
    const ButtonSpec retry{QMessageBox::Retry, "再試行(&R)"};
    const ButtonSpec ignore{QMessageBox::Ignore, "無視(&I)"};
    const ButtonSpec yes{QMessageBox::Yes, "はい(&Y)"};
    const ButtonSpec no{QMessageBox::No, "いいえ(&N)"};
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {ok, cancel};
    case MB_ABORTRETRYIGNORE: return {abort, retry, ignore};
    case MB_YESNOCANCEL: return {yes, no, cancel};
    case MB_YESNO: return {yes, no};
    case MB_RETRYCANCEL: return {retry, cancel};
    default: return {ok};
    }
}

// What Esc and the close box mean; none for the boxes without a way out (Abort, Retry,
// Ignore and Yes, No), whose close box is disabled.
QMessageBox::StandardButton EscapeFor(unsigned type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OK: return QMessageBox::Ok;
    case MB_ABORTRETRYIGNORE:
    case MB_YESNO: return QMessageBox::NoButton;
    default: return QMessageBox::Cancel;
    }
}

// A box whose buttons stand in the given order: the toolkit sorts them by role, in an
// order of its own, whenever it lays the button row out.
class OrderedMessageBox : public framework::PassesKeysOnClose<QMessageBox> {
public:
    OrderedMessageBox(Icon icon, const QString& caption, const QString& text, unsigned type,
                      QWidget* parent)
        : PassesKeysOnClose(icon, caption, text, NoButton, parent)
    {
        for (const ButtonSpec& choice : ButtonsFor(type)) {
            QPushButton* button = addButton(choice.button);
            button->setText(QString::fromUtf8(choice.text));
            m_order.push_back(button);
        }
        std::size_t defaultIndex = (type & MB_DEFBUTTON2) && m_order.size() > 1 ? 1 : 0;
        m_default = m_order[defaultIndex];
        setDefaultButton(m_default);
        if (StandardButton escape = EscapeFor(type); escape != NoButton) {
            m_hasEscape = true;
            setEscapeButton(button(escape));
        }
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint;
        if (m_hasEscape)
            flags |= Qt::WindowCloseButtonHint;
        setWindowFlags(flags);
        // The row lays its buttons out again on several of its own events (show, font and
        // style changes); put them back in order after each.
        if (auto* row = findChild<QDialogButtonBox*>())
            row->installEventFilter(this);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        Arrange();
        // Its size is final now, before the window is mapped: over the owner, as the
        // program's dialogs open, not where the toolkit's guess of the frame would put it.
        framework::CentreOverOwner(this, parentWidget());
        // The row's own show makes its first accepting button the default: the system's
        // boxes start on the first (or the second, when asked).
        setDefaultButton(m_default);
        m_default->setFocus(Qt::OtherFocusReason);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::LayoutRequest:
        case QEvent::StyleChange:
        case QEvent::FontChange:
        case QEvent::LayoutDirectionChange:
        case QEvent::Polish:
            QTimer::singleShot(0, this, [this] { Arrange(); });
            break;
        default:
            break;
        }
        return QMessageBox::eventFilter(watched, event);
    }

    void changeEvent(QEvent* event) override
    {
        QMessageBox::changeEvent(event);
        if (event->type() == QEvent::StyleChange)
            Arrange();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (!m_hasEscape && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override
    {
        if (!m_hasEscape) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }

private:
    void Arrange()
    {
        auto* row = findChild<QDialogButtonBox*>();
        auto* layout = row ? qobject_cast<QBoxLayout*>(row->layout()) : nullptr;
        if (!layout)
            return;
        std::vector<int> places;
        for (QPushButton* button : m_order)
            places.push_back(layout->indexOf(button));
        if (std::find(places.begin(), places.end(), -1) != places.end())
            return;
        if (std::is_sorted(places.begin(), places.end()))
            return;  // already in order: leave the row alone
        std::sort(places.begin(), places.end());
        for (QPushButton* button : m_order)
            layout->removeWidget(button);
        for (std::size_t i = 0; i < m_order.size(); ++i)
            layout->insertWidget(places[i], m_order[i]);
        for (std::size_t i = 1; i < m_order.size(); ++i)
            setTabOrder(m_order[i - 1], m_order[i]);
        // Place them now, not at the next layout pass: the box may already be on the screen.
        layout->activate();
    }

    std::vector<QPushButton*> m_order;
    QPushButton* m_default = nullptr;
    bool m_hasEscape = false;
};

QMessageBox::Icon IconFor(unsigned type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

int ResultFor(int button, unsigned type)
{
    switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Abort: return IDABORT;
    case QMessageBox::Retry: return IDRETRY;
    case QMessageBox::Ignore: return IDIGNORE;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default:
        break;
    }
    // Closed without a button: what Esc means for that box.
    switch (type & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNO: return IDNO;
    default: return IDCANCEL;
    }
}

QMessageBox* MakeBox(const MessageBoxCall& call)
{
    framework::InstallQtTranslation();
    InstallHelpKey();
    QWidget* parent = call.owner ? call.owner->Widget() : nullptr;
    if (parent)
        parent = parent->window();
    QString caption = call.caption.empty() ? QStringLiteral("エラー") : framework::ToQString(call.caption);
    return new OrderedMessageBox(IconFor(call.type), caption, framework::ToQString(call.text),
                                 call.type, parent);
}

int ShowBox(CWnd* owner, const std::string& text, const std::string& caption, unsigned type)
{
    MessageBoxCall call;
    call.text = text;
    call.caption = caption;
    call.type = type;
    call.owner = owner;
    call.fromWorker = !framework::IsUiThread();

    if (!call.fromWorker) {
        framework::EnsureApplication();
        if (std::optional<int> answer = GetUiSeam().AnswerMessageBox(call))
            return *answer;
        std::unique_ptr<QMessageBox> box(MakeBox(call));
        int button = box->exec();
        return ResultFor(button, type);
    }

    if (!QCoreApplication::instance()) {
        std::optional<int> answer = GetUiSeam().AnswerMessageBox(call);
        return answer ? *answer : FirstButton(type);
    }
    // A worker's box: the UI thread opens it (no nested loop) and answers the promise.
    auto promise = std::make_shared<std::promise<int>>();
    std::future<int> future = promise->get_future();
    framework::PostToUiThread([promise, call] {
        if (std::optional<int> answer = GetUiSeam().AnswerMessageBox(call)) {
            int value = *answer;
            std::function<void()> deliver = [promise, value] { promise->set_value(value); };
            if (GetUiSeam().HoldWorkerAnswer(deliver))
                return;
            int delay = GetUiSeam().AnswerDelayMs();
            if (delay <= 0)
                deliver();
            else
                QTimer::singleShot(delay, QCoreApplication::instance(), std::move(deliver));
            return;
        }
        QMessageBox* box = MakeBox(call);
        box->setAttribute(Qt::WA_DeleteOnClose);
        unsigned type = call.type;
        QObject::connect(box, &QMessageBox::finished, box, [promise, type](int button) {
            promise->set_value(ResultFor(button, type));
        });
        box->open();
    });
    try {
        return future.get();
    } catch (const std::future_error&) {
        return ResultFor(0, type);   // the box went away unanswered
    }
}

} // namespace

int FirstButton(unsigned type)
{
    switch (type & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
    }
}

int AfxMessageBox(const std::string& text, unsigned type)
{
    CWinApp* app = AfxGetApp();
    std::string caption = app ? app->AppName() : platform::ApplicationName();
    return ShowBox(GetActiveOwner(), text, caption, type);
}

int MessageBoxA(CWnd* owner, const std::string& text, const std::string& caption, unsigned type)
{
    return ShowBox(owner, text, caption, type);
}
