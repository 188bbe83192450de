// The tree control's view (framework-internal): paints and hit-tests the rows of the tree
// model's mirror itself, keeping nothing per shown row (only, per expanded parent, which of
// its children are expanded and how many rows they show), and leaves expanding,
// collapsing, selecting and right-clicks to the control, so it can notify first as Win32 does.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "framework/tree_types.h"
#include "framework/win_types.h"

class QPainter;
class TreeModel;

namespace framework {

class TreeViewWidget : public QAbstractScrollArea {
    Q_OBJECT   // its own class name, which a screen reader's interface is made for

public:
    TreeViewWidget(QWidget* parent, UINT style);
    ~TreeViewWidget() override;

    // The mirror shown, which the binding sets; without one the view shows no rows.
    void SetModel(TreeModel* model);
    TreeModel* Model() const { return m_model; }

    // Set by the bound CTreeCtrl.
    std::function<void(HTREEITEM)> onToggle;       // expand button
    std::function<void(HTREEITEM)> onDoubleClick;  // null below the last row
    std::function<void(HTREEITEM)> onRightClick;
    std::function<void(HTREEITEM)> onClick;        // before the selection the click makes
    std::function<void(HTREEITEM, bool expand)> onKeyExpand;
    std::function<void(HTREEITEM)> onExpandAll;    // * of the numeric keypad
    std::function<void(HTREEITEM)> onCurrentChanged;   // moved by the user's mouse or keys
    std::function<void(int key)> onKeyDown;
    std::function<void(bool focus)> onFocus;
    std::function<void()> onFontChange;

    // The widest shown row, in pixels from the left edge: the column is made that wide (or
    // the viewport's width, if wider) so that labels are shown whole, never elided, with a
    // horizontal scroll bar when they do not fit.
    void SetContentExtent(int extent);
    int ColumnWidth() const;
    // How far a row's picture and a label textWidth wide reach from the row's indented start,
    // margins included.
    int LabelExtent(int textWidth) const;
    UINT Style() const { return m_style; }
    bool LastInputWasKeyboard() const { return m_keyboard; }
    // Top-level items get lines and buttons (TVS_LINESATROOT).
    void SetRootDecorated(bool decorated);
    bool RootDecorated() const { return m_rootDecorated; }
    void SetIconSize(QSize size);
    QSize IconSize() const { return m_iconSize; }
    int Indentation() const { return m_indent; }
    // Every row is this high: the font's line or the picture, with the style's margins.
    int RowHeight() const;

    // The current item, which is the selected one; setting it does not notify.
    HTREEITEM CurrentItem() const { return m_current; }
    void SetCurrentItem(HTREEITEM h);
    bool IsExpanded(HTREEITEM h) const;
    // False when the item has no row or is so already.
    bool SetExpanded(HTREEITEM h, bool expanded);
    // A shown row in viewport coordinates: the part right of its indentation, which holds
    // the picture and the label; empty when it is not shown.
    QRect RowRect(HTREEITEM h) const;
    // Where the picture and the whole label are painted.
    QRect LabelRect(HTREEITEM h) const;
    // The item of the row at pos (viewport coordinates), indentation included; null below the last.
    HTREEITEM ItemAt(QPoint pos) const;
    std::vector<HTREEITEM> RowsOnScreen() const;
    int ShownRowCount() const;
    HTREEITEM ShownItem(int row) const;
    int ShownRowOf(HTREEITEM h) const;   // -1 when not shown
    // The item's label as shown.
    QString LabelOf(HTREEITEM h) const;

    // Scrolls up and down a row at a time as the toolkit's tree does, and sideways so that
    // the item's picture and label are in view (their start, where they are wider than the
    // view).
    enum class ScrollHint { EnsureVisible, PositionAtTop };
    void ScrollTo(HTREEITEM h, ScrollHint hint = ScrollHint::EnsureVisible);
    // Many expansions at once: the rows are laid out once, at the end.
    void BeginManyExpansions();
    void EndManyExpansions();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    UINT m_style;
    TreeModel* m_model = nullptr;
    bool m_keyboard = false;
    bool m_rootDecorated = false;
    mutable bool m_dirty = true;   // the shown rows are to be collected again
    bool m_layoutPosted = false;
    bool m_pressOnRow = false;  // a left press on a row's label: moving selects
    int m_many = 0;
    int m_extent = 0;
    int m_indent = 20;
    mutable int m_rowHeight = 0;   // measured when first asked, again after the model, pictures, font or style change
    QSize m_iconSize;
    HTREEITEM m_current;
    // The shown rows, kept per parent shown expanded: which of its children are shown
    // expanded, by their row among its rows, and how many rows those show below them in all,
    // up to and including each. A shown row is found from these and the mirror's rows, with
    // nothing kept per row.
    struct Level {
        std::vector<uint32_t> expanded;   // rows among the parent's, ascending
        std::vector<uint32_t> below;      // rows shown below expanded[0..k], summed
    };
    mutable std::unordered_map<uint32_t, Level> m_levels;   // by the parent's slot
    mutable uint32_t m_shownCount = 0;
    mutable bool m_collecting = false;
    uint32_t SlotAtRow(int row) const;   // 0 <= row < m_shownCount
    int RowOfSlot(uint32_t slot) const;  // -1 when not shown
    QString m_search;
    QElapsedTimer m_searchTime;
    std::vector<QMetaObject::Connection> m_connections;

    void MarkDirty();
    // Collects the shown rows if they changed, and sets the scroll bars to them.
    void EnsureLayout() const;
    void UpdateScrollBars() const;
    int FirstShownRow() const;
    int RowsFitting() const;
    int HorizontalOffset() const;
    QRect Mirrored(QRect rect) const;
    // Row geometry of shown row `row` (LTR, before mirroring).
    QRect BranchRect(int row, int depth) const;
    QRect CellRect(int row, int depth) const;
    int LevelIndent(int depth) const { return m_indent * (depth + (m_rootDecorated ? 1 : 0)); }
    void DrawBranches(QPainter& painter, const QRect& rect, uint32_t slot) const;
    void MoveCurrentByUser(HTREEITEM h);
    void ExpandByKey(HTREEITEM h, bool expand);
    bool KeyboardSearch(const QString& text);
    void NotifyAccessibleCurrent();
};

QWidget* CreateTreeViewWidget(QWidget* parent, UINT style);

} // namespace framework
