/*
 * Keeps the pointer to the current application object and runs the program from start to end. Run
 * makes sure that a Qt application object exists, then installs fonts and translation. That order
 * matters, because the translator is skipped without one.
 */
#include "framework/app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "framework/font_qt.h"
#include "framework/translation_qt.h"
#include "framework/ui_thread.h"
#include "platform/profile.h"

namespace {

CWinApp* g_app = nullptr;

} // namespace

void framework::InstallQtTranslation()
{
    static QTranslator* translator = nullptr;
    if (translator || !QCoreApplication::instance())
        return;
    // Kept even if loading fails, so the load is tried only once.
    translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

CWinApp* AfxGetApp()
{
    return g_app;
}

CWinApp::CWinApp() : m_appName(platform::ApplicationName())
{
    // Points into m_appName's buffer, so m_appName must not change afterwards.
    m_pszAppName = m_appName.c_str();
    m_previousApp = g_app;
    g_app = this;
}

CWinApp::~CWinApp()
{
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
        // Static because QApplication refers to argc and argv for its whole life.
        static int s_argc = 1;
        static char s_name[] = "tarnwell";
        static char* s_argv[] = {s_name, nullptr};
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        if (argc > 0 && argv) {
            static int keepArgc = argc;
            new QApplication(keepArgc, argv);
        } else {
            new QApplication(s_argc, s_argv);
        }
    }
    framework::InstallFontSubstitutions();
    framework::InstallQtTranslation();
    // The answer is not used; ExitInstance runs either way.
    InitInstance();
    return ExitInstance();
}
