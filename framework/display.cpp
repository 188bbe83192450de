#include "framework/display.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/profile.h"

namespace {

// What the toolkit says while it opens the display: passed on once it has, dropped when it
// fails, where one line of ours replaces its own words.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

std::mutex g_lock;
std::vector<HeldMessage> g_held;
std::string g_noDisplayLine;
int g_statusWithoutDisplay = 1;

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The display the toolkit was sent to, in the user's terms.
std::string NoDisplayLine()
{
    std::string tried;
    const std::string platform = Variable("QT_QPA_PLATFORM");
    const std::string x11 = Variable("DISPLAY");
    const std::string wayland = Variable("WAYLAND_DISPLAY");
    if (!platform.empty())
        tried = "QT_QPA_PLATFORM=" + platform + " could not be started";
    else if (x11.empty() && wayland.empty())
        tried = "DISPLAY and WAYLAND_DISPLAY are not set";
    else if (!x11.empty() && !wayland.empty())
        tried = "cannot open DISPLAY=" + x11 + " or WAYLAND_DISPLAY=" + wayland;
    else
        tried = x11.empty() ? "cannot open WAYLAND_DISPLAY=" + wayland : "cannot open DISPLAY=" + x11;
    return platform::ApplicationName() + ": no display found (" + tried +
           "); run it in a desktop session, or set DISPLAY to a running X server\n";
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        // The toolkit gives up on the display and would abort (and dump core): a plain exit.
        std::fputs(g_noDisplayLine.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(g_statusWithoutDisplay);
    }
    std::lock_guard lock(g_lock);
    g_held.push_back({type, QByteArray(context.category), text});
}

} // namespace

void framework::OpenDisplay(int& argc, char** argv, int statusWithoutDisplay)
{
    if (QCoreApplication::instance())
        return;
    g_noDisplayLine = NoDisplayLine();
    g_statusWithoutDisplay = statusWithoutDisplay;
    QtMessageHandler previous = qInstallMessageHandler(HoldMessage);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    new QApplication(argc, argv);   // lives for the process
    qInstallMessageHandler(previous);

    std::vector<HeldMessage> held;
    {
        std::lock_guard lock(g_lock);
        held.swap(g_held);
    }
    for (const HeldMessage& m : held)
        qt_message_output(m.type, QMessageLogContext(nullptr, 0, nullptr, m.category.constData()), m.text);
}
