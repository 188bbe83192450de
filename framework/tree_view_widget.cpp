#include "framework/tree_view_widget.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

#include "framework/tree_types.h"
#include "res/bitmaps.h"

namespace framework {

TreeViewWidget::TreeViewWidget(QWidget* parent, UINT style) : QTreeView(parent), m_style(style)
{
    setHeaderHidden(true);
    setUniformRowHeights(true);
    // The control decides about every expansion (it notifies before the change).
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setDragEnabled(false);
    setAcceptDrops(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Top-level items get neither lines nor buttons unless the style asks for them.
    setRootIsDecorated((style & TVS_LINESATROOT) != 0);
    setIconSize(QSize(res::kPictureWidth, res::kPictureHeight));
    // The selection stays visible when the tree loses the focus.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);
    // Whole labels and a horizontal scroll bar, as a Win32 tree shows them.
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Fixed);
    header()->setMinimumSectionSize(1);
}

void TreeViewWidget::SetContentExtent(int extent)
{
    m_extent = extent;
    ApplyColumnWidth();
}

void TreeViewWidget::ApplyColumnWidth()
{
    if (!model() || model()->columnCount() < 1)
        return;
    int width = std::max(m_extent, viewport()->width());
    if (header()->sectionSize(0) != width)
        header()->resizeSection(0, width);
}

void TreeViewWidget::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    QTreeView::scrollTo(index, hint);
    if (!index.isValid() || isRightToLeft())
        return;
    // The column may just have grown for rows that came into view.
    QScrollBar* bar = horizontalScrollBar();
    if (bar->maximum() != std::max(header()->length() - viewport()->width(), 0))
        updateGeometries();
    const QRect cell = visualRect(index);
    if (!cell.isValid())
        return;
    const int width = LabelExtent(fontMetrics().horizontalAdvance(index.data(Qt::DisplayRole).toString()));
    const int shown = viewport()->width();
    if (cell.left() < 0 || width > shown)
        bar->setValue(bar->value() + cell.left());
    else if (cell.left() + width > shown)
        bar->setValue(bar->value() + cell.left() + width - shown);
}

int TreeViewWidget::LabelExtent(int textWidth) const
{
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return iconSize().width() + 4 * margin + 2 + textWidth;
}

void TreeViewWidget::BeginManyExpansions()
{
    // Expansions while a whole layout is pending only record the item.
    scheduleDelayedItemsLayout();
}

void TreeViewWidget::EndManyExpansions()
{
    executeDelayedItemsLayout();
}

void TreeViewWidget::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    ApplyColumnWidth();
}

void TreeViewWidget::changeEvent(QEvent* event)
{
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::FontChange && onFontChange)
        onFontChange();
}

void TreeViewWidget::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    if (!(m_style & TVS_HASLINES)) {
        QTreeView::drawBranches(painter, rect, index);
        return;
    }
    const int indent = indentation();
    const int columns = indent > 0 ? rect.width() / indent : 0;
    if (columns <= 0)
        return;
    auto hasNextSibling = [](const QModelIndex& i) { return i.sibling(i.row() + 1, 0).isValid(); };
    const bool rightToLeft = isRightToLeft();
    // The column of a level, counted from the item's own (0) outwards to the left.
    auto columnLeft = [&](int fromItem) {
        return rightToLeft ? rect.left() + fromItem * indent : rect.right() + 1 - (fromItem + 1) * indent;
    };
    const int midY = rect.top() + rect.height() / 2;

    painter->save();
    QPen pen(palette().color(QPalette::Mid), 0);
    pen.setDashPattern({1.0, 1.0});
    painter->setPen(pen);
    // The item's own column: up to its parent, on to its next sibling, across to the item.
    const int ownX = columnLeft(0) + indent / 2;
    const bool firstAtTop = !index.parent().isValid() && index.row() == 0;
    painter->drawLine(ownX, firstAtTop ? midY : rect.top(), ownX, hasNextSibling(index) ? rect.bottom() : midY);
    if (rightToLeft)
        painter->drawLine(columnLeft(0), midY, ownX, midY);
    else
        painter->drawLine(ownX, midY, columnLeft(0) + indent - 1, midY);
    // The ancestors' columns: a line runs through where an ancestor has siblings below.
    QModelIndex ancestor = index.parent();
    for (int c = 1; c < columns && ancestor.isValid(); ++c, ancestor = ancestor.parent())
        if (hasNextSibling(ancestor)) {
            const int x = columnLeft(c) + indent / 2;
            painter->drawLine(x, rect.top(), x, rect.bottom());
        }

    if ((m_style & TVS_HASBUTTONS) && model()->hasChildren(index)) {
        const int half = 4;
        QRect box(ownX - half, midY - half, 2 * half, 2 * half);
        painter->setPen(QPen(palette().color(QPalette::Dark), 0));
        painter->setBrush(palette().color(QPalette::Base));
        painter->drawRect(box);
        painter->setPen(QPen(palette().color(QPalette::Text), 0));
        painter->drawLine(ownX - half + 2, midY, ownX + half - 2, midY);
        if (!isExpanded(index))
            painter->drawLine(ownX, midY - half + 2, ownX, midY + half - 2);
    }
    painter->restore();
}

void TreeViewWidget::mousePressEvent(QMouseEvent* event)
{
    m_keyboard = false;
    QPoint pos = event->position().toPoint();
    QModelIndex index = indexAt(pos);
    if (event->button() == Qt::RightButton) {
        // NM_RCLICK without moving the selection.
        if (onRightClick)
            onRightClick(index);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && !index.isValid()) {
        // A click below the last row notifies but keeps the selection, as the store does.
        if (onClick)
            onClick(index);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && index.isValid()) {
        QRect rect = visualRect(index);
        bool onButton = pos.x() < rect.left() && pos.x() >= rect.left() - indentation();
        if (onButton && model()->hasChildren(index)) {
            if (onToggle)
                onToggle(index);
            event->accept();
            return;
        }
    }
    // NM_CLICK comes before the selection that the click makes, as Win32 sends them.
    QPointer<TreeViewWidget> self = this;
    if (event->button() == Qt::LeftButton && onClick)
        onClick(index);
    if (self)
        QTreeView::mousePressEvent(event);
}

void TreeViewWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_keyboard = false;
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QModelIndex index = indexAt(event->position().toPoint());
    if (onDoubleClick)
        onDoubleClick(index);
    event->accept();
}

void TreeViewWidget::keyPressEvent(QKeyEvent* event)
{
    // The dialog's keys (default button, cancel, next control) are the dialog's before the
    // tree sees them: no key notification, and the dialog handles them.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        event->ignore();
        return;
    default:
        break;
    }
    m_keyboard = true;
    if (onKeyDown)
        onKeyDown(event->key());
    QModelIndex current = currentIndex();
    if (current.isValid() && onKeyExpand) {
        bool expanded = isExpanded(current);
        switch (event->key()) {
        case Qt::Key_Asterisk:
            // The main keyboard's * is a letter of the search as the user types.
            if (!(event->modifiers() & Qt::KeypadModifier) || !onExpandAll)
                break;
            onExpandAll(current);
            event->accept();
            return;
        case Qt::Key_Plus:
            if (!expanded)
                ExpandByKey(current, true);
            event->accept();
            return;
        case Qt::Key_Minus:
            if (expanded)
                ExpandByKey(current, false);
            event->accept();
            return;
        // Right opens an item or goes to its first child, Left closes it or goes to its
        // parent; where neither applies they do nothing (the toolkit would scroll the view
        // sideways, away from the selected item).
        case Qt::Key_Right:
            if (model()->hasChildren(current)) {
                if (!expanded)
                    ExpandByKey(current, true);
                else if (const QModelIndex child = model()->index(0, 0, current); child.isValid())
                    setCurrentIndex(child);
            }
            event->accept();
            return;
        case Qt::Key_Left:
            if (expanded)
                ExpandByKey(current, false);
            else if (current.parent().isValid())
                setCurrentIndex(current.parent());
            event->accept();
            return;
        default:
            break;
        }
    }
    QTreeView::keyPressEvent(event);
}

void TreeViewWidget::ExpandByKey(const QModelIndex& index, bool expand)
{
    QPointer<TreeViewWidget> self = this;
    QPersistentModelIndex item = index;
    onKeyExpand(index, expand);
    // The rows that came or went can bring or take a scroll bar, which moves the view's edge.
    if (self && item.isValid() && item == currentIndex())
        scrollTo(item);
}

void TreeViewWidget::focusInEvent(QFocusEvent* event)
{
    QTreeView::focusInEvent(event);
    if (onFocus)
        onFocus(true);
}

void TreeViewWidget::focusOutEvent(QFocusEvent* event)
{
    QTreeView::focusOutEvent(event);
    if (onFocus)
        onFocus(false);
}

QWidget* CreateTreeViewWidget(QWidget* parent, UINT style)
{
    return new TreeViewWidget(parent, style);
}

} // namespace framework
