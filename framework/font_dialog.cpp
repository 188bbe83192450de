#include <QFontDialog>
#include <QFontInfo>

#include "framework/font.h"
#include "framework/font_qt.h"
#include "framework/seam.h"
#include "framework/translation_qt.h"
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
        framework::InstallQtTranslation();
        QWidget* parent = owner ? owner->Widget() : nullptr;
        // The dialog lists installed faces only: a substitute name ("ＭＳ ゴシック") is given
        // as the face it stands for, or the dialog would start on some other face.
        QFont current = framework::ToQFont(inOut);
        QString installed = QFontInfo(current).family();
        current.setFamily(installed);
        QFontDialog dialog(parent ? parent->window() : nullptr);
        dialog.setOption(QFontDialog::DontUseNativeDialog);
        dialog.setCurrentFont(current);
        const QFont unchanged = dialog.currentFont();
        if (dialog.exec() == QDialog::Accepted) {
            QFont chosen = dialog.selectedFont();
            if (chosen != unchanged) {
                LOGFONTA lf = framework::FromQFont(chosen, &inOut);
                if (chosen.family() == installed) {
                    // The same face: it keeps the name the caller knows it by.
                    SetFaceName(lf, GetFaceName(inOut));
                    lf.lfPitchAndFamily = inOut.lfPitchAndFamily;
                }
                inOut = lf;
            }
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
