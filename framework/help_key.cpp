// The help key: F1 without Shift, Ctrl or Alt asks the application's help entry for the
// active dialog's help context.
#include "framework/help_key.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "framework/app.h"
#include "framework/dialog.h"

namespace {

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
            if (key->key() == Qt::Key_F1 && mods == Qt::NoModifier && AfxGetApp() && watched->isWidgetType()) {
                CDialog* dialog = ActiveDialogForHelp();
                AfxGetApp()->WinHelp(
                    HID_BASE_RESOURCE + static_cast<uint32_t>(dialog ? dialog->GetTemplateId() : 0),
                    HELP_CONTEXT);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void InstallHelpKey()
{
    static HelpKeyFilter* filter = nullptr;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new HelpKeyFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}
