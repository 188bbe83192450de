#include "framework/modal_focus.h"

namespace framework {

void PassKeysToOwner(QWidget* closing, QWidget* fallback)
{
    if (!closing || !closing->isVisible() || !closing->isActiveWindow())
        return;   // the keys are elsewhere: they stay there
    QWidget* owner = closing->parentWidget() ? closing->parentWidget()->window() : fallback;
    if (owner && owner != closing && owner->isVisible())
        owner->activateWindow();
}

} // namespace framework
