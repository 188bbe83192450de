#include "framework/message_box.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTimer>

#include <future>
#include <memory>

#include "framework/app.h"
#include "framework/seam.h"
#include "framework/text_qt.h"
#include "framework/ui_thread.h"
#include "framework/wnd.h"
#include "platform/profile.h"

namespace {

QMessageBox::StandardButtons ButtonsFor(unsigned type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_ABORTRETRYIGNORE: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case MB_YESNOCANCEL: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO: return QMessageBox::Yes | QMessageBox::No;
    case MB_RETRYCANCEL: return QMessageBox::Retry | QMessageBox::Cancel;
    default: return QMessageBox::Ok;
    }
}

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
    QWidget* parent = call.owner ? call.owner->Widget() : nullptr;
    if (parent)
        parent = parent->window();
    QString caption = call.caption.empty() ? QStringLiteral("Error") : framework::ToQString(call.caption);
    auto* box = new QMessageBox(IconFor(call.type), caption, framework::ToQString(call.text),
                                ButtonsFor(call.type), parent);
    if (call.type & MB_DEFBUTTON2) {
        const QList<QAbstractButton*> buttons = box->buttons();
        if (buttons.size() > 1)
            box->setDefaultButton(qobject_cast<QPushButton*>(buttons[1]));
    }
    return box;
}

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
            int delay = GetUiSeam().AnswerDelayMs();
            if (delay <= 0) {
                promise->set_value(*answer);
            } else {
                int value = *answer;
                QTimer::singleShot(delay, QCoreApplication::instance(),
                                   [promise, value] { promise->set_value(value); });
            }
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
