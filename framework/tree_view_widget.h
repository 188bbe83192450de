// The tree control's view (framework-internal): a QTreeView that leaves expanding,
// collapsing and right-clicks to the control, so it can notify first as Win32 does.
#pragma once

#include <QTreeView>

#include <functional>

#include "framework/win_types.h"

namespace framework {

class TreeViewWidget : public QTreeView {
public:
    TreeViewWidget(QWidget* parent, UINT style);

    // Set by the bound CTreeCtrl.
    std::function<void(const QModelIndex&)> onToggle;       // expand button, +/-, arrows
    std::function<void(const QModelIndex&)> onDoubleClick;
    std::function<void(const QModelIndex&)> onRightClick;
    std::function<void(const QModelIndex&)> onClick;
    std::function<void(const QModelIndex&, bool expand)> onKeyExpand;
    std::function<void(int key)> onKeyDown;
    std::function<void(bool focus)> onFocus;
    UINT Style() const { return m_style; }
    bool LastInputWasKeyboard() const { return m_keyboard; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    UINT m_style;
    bool m_keyboard = false;
};

QWidget* CreateTreeViewWidget(QWidget* parent, UINT style);

} // namespace framework
