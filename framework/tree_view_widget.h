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
    std::function<void()> onFontChange;

    // The widest shown row, in pixels from the left edge: the column is made that wide (or
    // the viewport's width, if wider) so that labels are shown whole, never elided, with a
    // horizontal scroll bar when they do not fit.
    void SetContentExtent(int extent);
    int ContentExtent() const { return m_extent; }
    UINT Style() const { return m_style; }
    bool LastInputWasKeyboard() const { return m_keyboard; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // With TVS_HASLINES: dotted lines from each item to its parent and siblings, and the
    // expand buttons as boxes with a plus or minus on them.
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    UINT m_style;
    bool m_keyboard = false;
    int m_extent = 0;
    void ApplyColumnWidth();
};

QWidget* CreateTreeViewWidget(QWidget* parent, UINT style);

} // namespace framework
