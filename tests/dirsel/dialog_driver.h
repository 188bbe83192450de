#pragma once
// Runs a modal dialog with a script in place of the user, and types into its edit boxes.
#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <string>

#include "framework/dialog.h"
#include "framework/text_qt.h"
#include "framework/tree_ctrl.h"
#include "framework/tree_view_widget.h"
#include "tests/support/scripted_seam.h"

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

// Input as the window system delivers it: keys go to the focused control, a mouse press
// moves the focus first. The dialog's window is made active so that focus changes happen.
inline bool Activate(CDialog& dialog)
{
    QWidget* window = dialog.Widget();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

inline void PressKey(CDialog& dialog, Qt::Key key)
{
    QTest::keyClick(dialog.Widget()->windowHandle(), key);
}

inline void ClickControl(CWnd* control)
{
    QTest::mouseClick(control->Widget(), Qt::LeftButton);
}

// A click on the item's label.
inline void ClickItem(CTreeCtrl& tree, HTREEITEM item)
{
    tree.SyncView();
    auto* view = static_cast<framework::TreeViewWidget*>(tree.Widget());
    QRect rect = view->RowRect(item);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

}  // namespace dialog_test
