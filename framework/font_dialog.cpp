#include <QFontDialog>

#include "framework/font.h"
#include "framework/font_qt.h"
#include "framework/seam.h"
#include "framework/ui_thread.h"
#include "framework/wnd.h"

BOOL ChooseFont(CWnd* owner, LOGFONTA& inOut)
{
    BOOL result = FALSE;
    framework::EnsureApplication();
    framework::CallOnUiThread([&] {
        LOGFONTA lf = inOut;
        if (std::optional<bool> answer = GetUiSeam().AnswerFontDialog(lf)) {
            if (*answer)
                inOut = lf;
            result = *answer ? TRUE : FALSE;
            return;
        }
        QWidget* parent = owner ? owner->Widget() : nullptr;
        QFontDialog dialog(framework::ToQFont(inOut), parent ? parent->window() : nullptr);
        dialog.setOption(QFontDialog::DontUseNativeDialog);
        if (dialog.exec() == QDialog::Accepted) {
            inOut = framework::FromQFont(dialog.selectedFont(), &inOut);
            result = TRUE;
        }
    });
    return result;
}

CFontDialog::CFontDialog(const LOGFONTA* initial, CWnd* parent) : m_parent(parent)
{
    if (initial)
        m_lf = *initial;
}

INT_PTR CFontDialog::DoModal()
{
    return ChooseFont(m_parent, m_lf) ? IDOK : IDCANCEL;
}
