#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QTimer>

#include <cstdlib>
#include <memory>

#include "framework/font.h"
#include "framework/font_qt.h"
#include "framework/modal_focus.h"
#include "framework/seam.h"
#include "framework/text_qt.h"
#include "framework/translation_qt.h"
#include "framework/ui_thread.h"
#include "framework/wnd.h"

namespace {

// Italic or oblique (the database's own italic test leaves oblique styles out).
bool Slanted(const QString& family, const QString& style)
{
    return QFontDatabase::font(family, style, 12).style() != QFont::StyleNormal;
}

// The style of family nearest to font: slanted as font is, then the closest weight, then the
// plainest name ("Italic" before "Condensed Italic").
QString NearestStyle(const QString& family, const QFont& font)
{
    QString best;
    int bestDistance = 0;
    for (const QString& style : QFontDatabase::styles(family)) {
        if (Slanted(family, style) != font.italic())
            continue;
        const int distance = std::abs(QFontDatabase::weight(family, style) - font.weight());
        if (best.isEmpty() || distance < bestDistance
            || (distance == bestDistance && style.size() < best.size())) {
            best = style;
            bestDistance = distance;
        }
    }
    return best;
}

// A face picked in the list would start on the first style the toolkit lists for it, which
// can be a slanted one; it starts on the style nearest to the font shown before instead.
void KeepStyleAcrossFaces(QFontDialog& dialog)
{
    auto shown = std::make_shared<QFont>(dialog.currentFont());
    QObject::connect(&dialog, &QFontDialog::currentFontChanged, &dialog, [&dialog, shown](const QFont& font) {
        const QFont before = *shown;
        *shown = font;
        if (font.family() == before.family())
            return;
        const QString style = NearestStyle(font.family(), before);
        if (style.isEmpty() || style == font.styleName())
            return;
        QFont nearest = font;
        nearest.setStyleName(style);
        nearest.setStyle(QFontDatabase::font(font.family(), style, 12).style());
        nearest.setWeight(static_cast<QFont::Weight>(QFontDatabase::weight(font.family(), style)));
        // Queued: the dialog is still inside its list's selection change.
        QTimer::singleShot(0, &dialog, [&dialog, nearest] { dialog.setCurrentFont(nearest); });
    });
}

} // namespace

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
        // The dialog finds a style by its name only ("Book", not the "Normal" of a weight of
        // 400) and starts on the face's first style, which can be a slanted one, when it
        // finds none: it is given the name of the style of the weight and slant described.
        if (const QString style = NearestStyle(installed, current); !style.isEmpty())
            current.setStyleName(style);
        framework::PassesKeysOnClose<QFontDialog> dialog(parent ? parent->window() : nullptr);
        dialog.setOption(QFontDialog::DontUseNativeDialog);
        dialog.setCurrentFont(current);
        const QFont unchanged = dialog.currentFont();
        KeepStyleAcrossFaces(dialog);
        if (dialog.exec() == QDialog::Accepted) {
            const QFont chosen = dialog.selectedFont();
            LOGFONTA lf = chosen != unchanged ? framework::FromQFont(chosen, &inOut) : inOut;
            // The face is the one chosen in the list, by its own name, also where the caller
            // knew it by a name that stands for it ("ＭＳ ゴシック" for IPAGothic); such a
            // face keeps the caller's pitch bits, which a dual-width face does not report.
            SetFaceName(lf, framework::FromQString(chosen.family()));
            if (chosen.family() == installed)
                lf.lfPitchAndFamily = inOut.lfPitchAndFamily;
            inOut = lf;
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
