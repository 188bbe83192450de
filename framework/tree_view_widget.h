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
    std::function<void(const QModelIndex&)> onExpandAll;    // * of the numeric keypad
    std::function<void(int key)> onKeyDown;
    std::function<void(bool focus)> onFocus;
    std::function<void()> onFontChange;

    // The widest shown row, in pixels from the left edge: the column is made that wide (or
    // the viewport's width, if wider) so that labels are shown whole, never elided, with a
    // horizontal scroll bar when they do not fit.
    void SetContentExtent(int extent);
    int ContentExtent() const { return m_extent; }
    // How far a row's picture and a label textWidth wide reach from the row's indented start,
    // margins included.
    int LabelExtent(int textWidth) const;
    UINT Style() const { return m_style; }
    bool LastInputWasKeyboard() const { return m_keyboard; }

    // Scrolls as the toolkit does up and down, and sideways so that the item's picture and
    // label are in view (their start, where they are wider than the view), not the column's
    // start, which the toolkit shows when the column is wider than the view.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    // Many expansions at once: the rows are laid out once, at the end.
    void BeginManyExpansions();
    void EndManyExpansions();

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
    void ExpandByKey(const QModelIndex& index, bool expand);
};

QWidget* CreateTreeViewWidget(QWidget* parent, UINT style);

} // namespace framework
