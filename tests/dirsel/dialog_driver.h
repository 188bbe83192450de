#pragma once
// Runs a modal dialog with a script in place of the user, and types into its edit boxes.
#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

#include "framework/dialog.h"
#include "framework/seam.h"
#include "framework/text_qt.h"

namespace dialog_test {

// Queues body for the next dialog of templateId. body answers the result to end the
// dialog with, or 0 when it has ended the dialog itself (by a button).
template <class Dialog>
void Script(ScriptedSeam& seam, int templateId, std::function<int(Dialog&)> body)
{
    seam.dialogScripts[templateId].push_back([body](CDialog& d) {
        if (int result = body(static_cast<Dialog&>(d)))
            d.EndDialog(result);
    });
}

// What a user's keys do: one key press per character, as typed into a focused box.
inline void TypeKeys(CWnd* edit, const std::string& text)
{
    QWidget* widget = edit->Widget();
    const QString chars = framework::ToQString(text);
    for (QChar c : chars) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

}  // namespace dialog_test
