/*
 * Holds the current application object and brings Qt up around it. Run creates a QApplication if
 * none exists, installs fonts, translation and the help key, then calls InitInstance and
 * ExitInstance in that order. The help filter passes F1 to the current object's WinHelp with the
 * active dialog's template id. Its installer and the translator's keep a static pointer, so
 * repeated calls do nothing once that object is made.
 */
#include "framework/app.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QTranslator>

#include "framework/dialog.h"
#include "framework/font_qt.h"
#include "framework/translation_qt.h"
#include "framework/ui_thread.h"
#include "platform/profile.h"

CDialog* ActiveDialogForHelp();   // dialog.cpp

namespace {

CWinApp* g_app = nullptr;

// F1 without Shift, Ctrl or Alt is the help command.
class HelpKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
            // A key press also passes through window objects that are not widgets; testing for a
            // widget avoids asking for help twice.
            if (key->key() == Qt::Key_F1 && mods == Qt::NoModifier && g_app && watched->isWidgetType()) {
                CDialog* dialog = ActiveDialogForHelp();
                g_app->WinHelp(HID_BASE_RESOURCE + static_cast<uint32_t>(dialog ? dialog->GetTemplateId() : 0),
                               HELP_CONTEXT);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Also called when a dialog is built: the application object may predate the QApplication.
void InstallHelpKey()
{
    static HelpKeyFilter* filter = nullptr;
    // Without a QApplication filter stays null, so a later call can still install it.
    if (filter || !QCoreApplication::instance())
        return;
    filter = new HelpKeyFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

void framework::InstallQtTranslation()
{
    static QTranslator* translator = nullptr;
    if (translator || !QCoreApplication::instance())
        return;
    translator = new QTranslator(QCoreApplication::instance());
    // If the catalogue cannot be loaded the translator stays uninstalled, and later calls do not
    // try again.
    if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

CWinApp* AfxGetApp()
{
    return g_app;
}

CWinApp::CWinApp() : m_appName(platform::ApplicationName())
{
    m_pszAppName = m_appName.c_str();
    m_previousApp = g_app;
    g_app = this;
    InstallHelpKey();
}

CWinApp::~CWinApp()
{
    // An object that is no longer the current one leaves g_app alone.
    if (g_app == this)
        g_app = m_previousApp;
}

void CWinApp::WinHelp(uint32_t data, uint32_t command)
{
    (void)data;
    (void)command;
}

int CWinApp::Run(int argc, char** argv)
{
    if (!QCoreApplication::instance()) {
        static int s_argc = 1;
        static char s_name[] = "tarnwell";
        static char* s_argv[] = {s_name, nullptr};
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        if (argc > 0 && argv) {
            // QApplication keeps a reference to its argc, so the variable must outlive this call.
            static int keepArgc = argc;
            new QApplication(keepArgc, argv);
        } else {
            new QApplication(s_argc, s_argv);
        }
    }
    framework::InstallFontSubstitutions();
    framework::InstallQtTranslation();
    InstallHelpKey();
    // The answer of InitInstance is not used; ExitInstance runs either way.
    InitInstance();
    return ExitInstance();
}
