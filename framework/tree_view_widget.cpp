/*
 * Paints and drives a scrolling tree whose rows come from a TreeModel, with no stored geometry for
 * single rows. Model changes mark the layout dirty; EnsureLayout then walks the expanded branches
 * and keeps running counts per expanded parent, from which SlotAtRow and RowOfSlot convert between
 * shown rows and slots. Painting, hit tests, scrolling and keyboard moves work on those shown
 * rows. Labels, pictures and tool tips are read from the model's TreeStore under its lock. User
 * input goes out through optional callbacks, which may delete the widget or change the model, so
 * the press and key handlers check again before they go on.
 */
#include "framework/tree_view_widget.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolTip>

#include <algorithm>
#include <mutex>

#include "framework/image_list.h"
#include "framework/text_qt.h"
#include "framework/tree_model.h"
#include "framework/tree_store.h"
#include "framework/tree_view_accessible.h"
#include "res/bitmaps.h"

namespace framework {

TreeViewWidget::TreeViewWidget(QWidget* parent, UINT style)
    : QAbstractScrollArea(parent), m_style(style), m_rootDecorated((style & TVS_LINESATROOT) != 0),
      m_iconSize(res::kPictureWidth, res::kPictureHeight)
{
    // Runs before any accessibility event is sent from here, as those events need the tree's own
    // cell interfaces.
    InstallTreeViewAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Qualified because the constructor's parameter style hides the method of the same name.
    m_indent = QWidget::style()->pixelMetric(QStyle::PM_TreeViewIndentation, nullptr, this);
    // The selection stays visible when the tree loses the focus.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);
    // Whole labels and a horizontal scroll bar, as a Win32 tree shows them.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The vertical bar counts rows, so one step is one row; the horizontal bar counts pixels.
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
}

TreeViewWidget::~TreeViewWidget()
{
    // The lambdas capture this. QObject's destructor would cut the connections too, but only after
    // this class's members are gone.
    for (const QMetaObject::Connection& c : m_connections)
        QObject::disconnect(c);
}

// Switches to another model, or to none with null, and drops everything derived from the old one.
// The model is not owned: neither this method nor the destructor deletes it. The new rows are
// collected later, through MarkDirty.
void TreeViewWidget::SetModel(TreeModel* model)
{
    for (const QMetaObject::Connection& c : m_connections)
        QObject::disconnect(c);
    m_connections.clear();
    m_model = model;
    m_current = HTREEITEM{};
    m_levels.clear();
    m_shownCount = 0;
    m_rowHeight = 0;
    if (model) {
        // Any change of rows: the shown rows are collected again, once, before they are next used.
        auto dirty = [this] { MarkDirty(); };
        m_connections.push_back(connect(model, &QAbstractItemModel::rowsInserted, this, dirty));
        m_connections.push_back(connect(model, &QAbstractItemModel::rowsRemoved, this, dirty));
        m_connections.push_back(connect(model, &QAbstractItemModel::rowsMoved, this, dirty));
        m_connections.push_back(connect(model, &QAbstractItemModel::layoutChanged, this, dirty));
        m_connections.push_back(connect(model, &QAbstractItemModel::modelReset, this, [this] {
            // After a reset the old handle may no longer stand for a row. The owner is not told
            // through onCurrentChanged.
            m_current = HTREEITEM{};
            MarkDirty();
        }));
        // Changed data leaves the set of rows as it is, so a repaint is enough and the layout
        // stays valid.
        m_connections.push_back(
            connect(model, &QAbstractItemModel::dataChanged, this, [this] { viewport()->update(); }));
    }
    ForgetTreeViewCells(this);
    MarkDirty();
}

// Asks for a repaint and queues one layout for the next turn of the event loop. A burst of inserts
// thus costs one walk, while a query in between gets its fresh layout at once from EnsureLayout.
void TreeViewWidget::MarkDirty()
{
    m_dirty = true;
    viewport()->update();
    if (m_layoutPosted)
        return;
    m_layoutPosted = true;
    // With this as the context object, the queued call is dropped if the widget dies first.
    QMetaObject::invokeMethod(this, [this] {
        m_layoutPosted = false;
        // Inside a BeginManyExpansions block the queued layout is skipped; EndManyExpansions does
        // it instead.
        if (m_many == 0)
            EnsureLayout();
    }, Qt::QueuedConnection);
}

// Rebuilds the counts if they are stale. For each expanded parent with children, a Level holds the
// sibling rows of its expanded children in ascending order and, beside each, the running total of
// rows shown below them. With four top rows of which row 1 is open with three leaves, the root has
// expanded {1}, below {3} and m_shownCount is 7. It is const, so that queries can call it, and it
// changes mutable state.
void TreeViewWidget::EnsureLayout() const
{
    // A call that comes back in while the walk runs returns at once rather than starting a second
    // walk over half-built levels.
    if (!m_dirty || m_collecting)
        return;
    m_collecting = true;
    m_dirty = false;
    // Swapping with an empty map also gives back the old buckets, which clear() would keep after a
    // large tree was closed.
    std::unordered_map<uint32_t, Level>().swap(m_levels);
    m_shownCount = 0;
    // Depth first, one frame a level; each parent's count of shown rows goes to its own
    // parent's level when it is done.
    struct Frame {
        uint32_t slot;
        const std::vector<uint32_t>* rows;
        std::size_t next = 0;
        uint32_t row = 0;   // among its parent's rows
        uint32_t below = 0;
        Level level;
    };
    std::vector<Frame> frames;
    if (const std::vector<uint32_t>* top = m_model ? m_model->ChildRows(TreeStore::kRootSlot, true) : nullptr)
        frames.push_back(Frame{TreeStore::kRootSlot, top, 0, 0, 0, {}});
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next < frame.rows->size()) {
            const uint32_t row = static_cast<uint32_t>(frame.next++);
            const uint32_t child = (*frame.rows)[row];
            // A collapsed child still counts as a row of its parent through rows->size(), but
            // nothing below it is visited.
            if (!m_model->ShownExpandedSlot(child))
                continue;
            const std::vector<uint32_t>* rows = m_model->ChildRows(child, true);
            // An expanded item without child rows gets no Level, so lookups treat it like a leaf.
            // The push can move the vector and leave frame dangling, hence the immediate continue.
            if (rows && !rows->empty())
                frames.push_back(Frame{child, rows, 0, row, 0, {}});
            continue;
        }
        // All children are done: this subtree shows its own rows plus those gathered below them.
        // Both values are copied out before pop_back destroys the frame.
        const uint32_t shown = static_cast<uint32_t>(frame.rows->size()) + frame.below;
        const uint32_t row = frame.row;
        m_levels[frame.slot] = std::move(frame.level);
        frames.pop_back();
        if (frames.empty()) {
            m_shownCount = shown;
            break;
        }
        Frame& parent = frames.back();
        // below is added up before it is stored, so each entry includes the earlier siblings. Open
        // rows 1 and 4 with 3 and 2 rows below them give {3, 5}.
        parent.below += shown;
        parent.level.expanded.push_back(row);
        parent.level.below.push_back(parent.below);
    }
    // The levels are complete and the guard is off before scroll bars and accessibility clients
    // hear of the change, as a client may ask for rows straight away.
    m_collecting = false;
    UpdateScrollBars();
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(const_cast<TreeViewWidget*>(this),
                                               QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    }
}

// Measures one row and uses it for all. The value is cached until the model, icon size, font or
// style changes, with 0 meaning not measured yet. It is at least 1, because callers divide by it.
int TreeViewWidget::RowHeight() const
{
    if (m_rowHeight > 0)
        return m_rowHeight;
    // As the toolkit's item delegate sizes a row with a label and, with pictures, a picture.
    QStyleOptionViewItem option;
    option.initFrom(this);
    option.font = font();
    option.fontMetrics = QFontMetrics(option.font);
    option.decorationSize = m_iconSize;
    option.decorationPosition = QStyleOptionViewItem::Left;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.features = QStyleOptionViewItem::HasDisplay;
    if (m_model && m_model->Images())
        option.features |= QStyleOptionViewItem::HasDecoration;
    // The height depends on the font and not on the label, so a sample with a tall letter and a
    // descender stands in for every text.
    option.text = QStringLiteral("Xg");
    m_rowHeight = std::max(1, style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height());
    return m_rowHeight;
}

// Counts whole rows only: 100 pixels with rows of 18 give 5. The minimum of 1 keeps the page step
// positive when the viewport is lower than one row.
int TreeViewWidget::RowsFitting() const
{
    return std::max(1, viewport()->height() / RowHeight());
}

int TreeViewWidget::FirstShownRow() const
{
    return verticalScrollBar()->value();
}

int TreeViewWidget::HorizontalOffset() const
{
    return horizontalScrollBar()->value();
}

// Never narrower than the viewport, so that a row and its highlight reach the far edge even when
// the labels are short.
int TreeViewWidget::ColumnWidth() const
{
    return std::max(m_extent, viewport()->width());
}

// Sets ranges and page steps from the last counted rows without running a layout, as EnsureLayout
// itself calls it. The largest vertical value puts the last row at the bottom: 7 rows with 5
// fitting give the range 0 to 2. Qt pulls a value outside the new range back into it.
void TreeViewWidget::UpdateScrollBars() const
{
    const int rows = static_cast<int>(m_shownCount);
    const int fitting = RowsFitting();
    QScrollBar* v = verticalScrollBar();
    v->setPageStep(fitting);
    v->setRange(0, std::max(0, rows - fitting));
    QScrollBar* h = horizontalScrollBar();
    const int width = viewport()->width();
    h->setPageStep(std::max(1, width));
    h->setRange(0, std::max(0, ColumnWidth() - width));
}

// The widget does not measure the labels itself; the caller passes the width in pixels that the
// widest row needs.
void TreeViewWidget::SetContentExtent(int extent)
{
    m_extent = extent;
    UpdateScrollBars();
    viewport()->update();
}

// Width of picture, text and their margins, from which LabelRect and ScrollTo work. A 16 pixel
// picture, a style margin of 2 and a text of 50 give 16 + 4 * 3 + 2 + 50 = 80.
int TreeViewWidget::LabelExtent(int textWidth) const
{
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return m_iconSize.width() + 4 * margin + 2 + textWidth;
}

void TreeViewWidget::SetRootDecorated(bool decorated)
{
    if (m_rootDecorated == decorated)
        return;
    m_rootDecorated = decorated;
    viewport()->update();
}

void TreeViewWidget::SetIconSize(QSize size)
{
    m_iconSize = size;
    // Forces a new measurement, which UpdateScrollBars makes right away through RowsFitting.
    m_rowHeight = 0;
    UpdateScrollBars();
    viewport()->update();
}

// Flips a left-to-right rectangle for right-to-left layouts. QRect::right() is the last pixel
// inside, hence the extra 1: in a viewport of 200, left 20 and width 50 become left 130, again 20
// pixels from the edge.
QRect TreeViewWidget::Mirrored(QRect rect) const
{
    if (!isRightToLeft())
        return rect;
    return QRect(viewport()->width() - rect.right() - 1, rect.top(), rect.width(), rect.height());
}

// The indentation part of a row in viewport coordinates, not mirrored yet. It ends exactly where
// CellRect begins, and rows above the first visible one get a negative top.
QRect TreeViewWidget::BranchRect(int row, int depth) const
{
    const int height = RowHeight();
    return QRect(-HorizontalOffset(), (row - FirstShownRow()) * height, LevelIndent(depth), height);
}

QRect TreeViewWidget::CellRect(int row, int depth) const
{
    const int height = RowHeight();
    const int indent = LevelIndent(depth);
    return QRect(indent - HorizontalOffset(), (row - FirstShownRow()) * height, ColumnWidth() - indent, height);
}

int TreeViewWidget::ShownRowCount() const
{
    EnsureLayout();
    return static_cast<int>(m_shownCount);
}

// Finds the slot of a shown row by going down one level at a time with a binary search in each.
// The layout must be current and the row within 0 to m_shownCount - 1, as nothing is checked here.
// With four top rows and row 1 open with three leaves, shown row 3 lies in the open branch and
// becomes row 3 - (1 + 1) = 1 among the leaves.
uint32_t TreeViewWidget::SlotAtRow(int shownRow) const
{
    uint32_t parent = TreeStore::kRootSlot;
    uint32_t row = static_cast<uint32_t>(shownRow);   // among the rows shown below parent
    for (;;) {
        const Level& level = m_levels.find(parent)->second;
        const std::vector<uint32_t>& rows = *m_model->ChildRows(parent, false);
        // Where the k-th expanded child's row is shown below parent.
        auto start = [&level](std::size_t k) { return level.expanded[k] + (k > 0 ? level.below[k - 1] : 0); };
        std::size_t lo = 0, hi = level.expanded.size();   // the expanded children shown up to row
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (start(mid) <= row)
                lo = mid + 1;
            else
                hi = mid;
        }
        // No open sibling lies at or above this row, so shown rows and child rows still agree.
        if (lo == 0)
            return rows[row];
        const std::size_t k = lo - 1;
        const uint32_t at = start(k);
        // Taking off the previous running total leaves the rows below this one child.
        const uint32_t below = level.below[k] - (k > 0 ? level.below[k - 1] : 0);
        if (row == at)
            return rows[level.expanded[k]];
        if (row <= at + below) {
            parent = rows[level.expanded[k]];
            // Skips the siblings and branches above as well as the open child's own row.
            row -= at + 1;
            continue;
        }
        // The row comes after the whole branch: in the example above, shown row 5 is child row 5 -
        // 3 = 2.
        return rows[row - level.below[k]];
    }
}

// The reverse of SlotAtRow, climbing from the slot to the root and adding up the rows above it on
// each level. It needs a current layout and returns -1 for an item that is not shown.
int TreeViewWidget::RowOfSlot(uint32_t slot) const
{
    std::size_t shownRow = 0;
    for (uint32_t s = slot; s != TreeStore::kRootSlot;) {
        const uint32_t parent = m_model->ParentSlot(s);
        const auto found = m_levels.find(parent);
        if (found == m_levels.end())
            return -1;   // below a parent not shown expanded
        const Level& level = found->second;
        const uint32_t row = static_cast<uint32_t>(m_model->RowOfSlot(s));
        const std::vector<uint32_t>* rows = m_model->ChildRows(parent, false);
        // The row the model reports counts only if that place really holds the slot; otherwise the
        // sums would point at another item.
        if (!rows || row >= rows->size() || (*rows)[row] != s)
            return -1;
        // lower_bound leaves out the item itself, as its own open branch is shown after it and not
        // above it.
        const std::size_t k = static_cast<std::size_t>(
            std::lower_bound(level.expanded.begin(), level.expanded.end(), row) - level.expanded.begin());
        // The added 1 is the parent's own row, which the root lacks. In the example, leaf 1 gives
        // 1 + 1, and its parent adds 1, which makes shown row 3.
        shownRow += row + (k > 0 ? level.below[k - 1] : 0) + (parent == TreeStore::kRootSlot ? 0 : 1);
        s = parent;
    }
    return static_cast<int>(shownRow);
}

HTREEITEM TreeViewWidget::ShownItem(int row) const
{
    EnsureLayout();
    if (!m_model || row < 0 || row >= static_cast<int>(m_shownCount))
        return HTREEITEM{};
    return m_model->ItemOfSlot(SlotAtRow(row));
}

// Returns -1 for a null handle, the root, an item the model does not mirror and an item inside a
// collapsed branch. RowRect, LabelRect and ScrollTo rely on that to do nothing for such items.
int TreeViewWidget::ShownRowOf(HTREEITEM h) const
{
    EnsureLayout();
    if (!m_model || !h || h.slot == TreeStore::kRootSlot || !m_model->Mirrors(h))
        return -1;
    return RowOfSlot(h.slot);
}

bool TreeViewWidget::IsExpanded(HTREEITEM h) const
{
    return m_model && m_model->ShownExpanded(h);
}

// Changes the shown state in the model and reports whether the model accepted it. No callback
// runs, so an owner can call this from its own toggle handler.
bool TreeViewWidget::SetExpanded(HTREEITEM h, bool expanded)
{
    if (!m_model || !m_model->SetShownExpanded(h, expanded))
        return false;
    MarkDirty();
    if (QAccessible::isActive())
        if (QAccessibleInterface* cell = TreeViewCellInterface(this, h)) {
            QAccessible::State changed;
            // These bits name the states that changed, not their new values, so both are set for
            // opening and closing alike.
            changed.expanded = true;
            changed.collapsed = true;
            QAccessibleStateChangeEvent event(cell, changed);
            QAccessible::updateAccessibility(&event);
        }
    return true;
}

QRect TreeViewWidget::RowRect(HTREEITEM h) const
{
    const int row = ShownRowOf(h);
    if (row < 0)
        return QRect();
    return Mirrored(CellRect(row, m_model->FactsOf(h.slot).depth));
}

QRect TreeViewWidget::LabelRect(HTREEITEM h) const
{
    const int row = ShownRowOf(h);
    if (row < 0)
        return QRect();
    QRect cell = CellRect(row, m_model->FactsOf(h.slot).depth);
    // The width is cut before mirroring, so that in right-to-left layouts the label stays beside
    // its indentation.
    cell.setWidth(LabelExtent(fontMetrics().horizontalAdvance(LabelOf(h))));
    return Mirrored(cell);
}

HTREEITEM TreeViewWidget::ItemAt(QPoint pos) const
{
    EnsureLayout();
    // Division rounds toward zero, so a small negative y would otherwise hit the first visible
    // row. A y below the viewport is let through: a drag past the bottom edge reaches further rows
    // and scrolls to them.
    if (pos.y() < 0 || pos.x() < 0 || pos.x() >= viewport()->width())
        return HTREEITEM{};
    return ShownItem(FirstShownRow() + pos.y() / RowHeight());
}

std::vector<HTREEITEM> TreeViewWidget::RowsOnScreen() const
{
    EnsureLayout();
    std::vector<HTREEITEM> rows;
    const int first = FirstShownRow();
    // Rounds up so that a partly visible last row is included: 100 pixels with rows of 18 give 6.
    const int end = std::min(static_cast<int>(m_shownCount), first + (viewport()->height() + RowHeight() - 1) / RowHeight());
    for (int row = first; row < end; ++row)
        rows.push_back(m_model->ItemOfSlot(SlotAtRow(row)));
    return rows;
}

// Copies the label under the lock and converts it after the lock is released. An item the store
// does not have gives an empty string.
QString TreeViewWidget::LabelOf(HTREEITEM h) const
{
    if (!m_model)
        return QString();
    TreeStore& store = m_model->Store();
    std::string text;
    {
        const auto lock = store.Lock();
        if (store.Get(h))
            text = store.TextOf(h.slot);
    }
    return ToQString(text);
}

// Sets the current item without calling onCurrentChanged, which is left to MoveCurrentByUser, so a
// selection made by the program is not reported back as the user's. A null handle clears it.
void TreeViewWidget::SetCurrentItem(HTREEITEM h)
{
    if (h)
        EnsureLayout();
    if (h == m_current)
        return;
    m_current = h;
    viewport()->update();
    NotifyAccessibleCurrent();
    // As the toolkit's views do: the new current item is scrolled into view.
    if (h && isVisible())
        ScrollTo(h);
}

// The path for selection by mouse, keys, search and focus. Choosing the item that is already
// current just brings it back into view.
void TreeViewWidget::MoveCurrentByUser(HTREEITEM h)
{
    if (!h)
        return;
    if (h == m_current) {
        ScrollTo(h);
        return;
    }
    SetCurrentItem(h);
    // Comes last, so nothing in this method touches the widget after the callback.
    if (onCurrentChanged)
        onCurrentChanged(h);
}

void TreeViewWidget::NotifyAccessibleCurrent()
{
    if (!QAccessible::isActive() || !m_current)
        return;
    QAccessibleInterface* cell = TreeViewCellInterface(this, m_current);
    if (!cell)
        return;
    // A focus event from a tree without the keyboard focus would pull a screen reader away from
    // the control in use.
    if (hasFocus()) {
        QAccessibleEvent focus(cell, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
    QAccessibleEvent selection(cell, QAccessible::Selection);
    QAccessible::updateAccessibility(&selection);
}

// Scrolls as little as needed to show the whole row, or puts it at the top on request, as far as
// the bar's range allows.
void TreeViewWidget::ScrollTo(HTREEITEM h, ScrollHint hint)
{
    const int row = ShownRowOf(h);
    if (row < 0)
        return;
    UpdateScrollBars();   // the column may just have grown for rows that came into view
    QScrollBar* v = verticalScrollBar();
    const int top = v->value();
    // With 5 rows fitting and row 0 on top, row 7 gives 7 - 5 + 1 = 3, so rows 3 to 7 are shown.
    if (hint == ScrollHint::PositionAtTop || row < top)
        v->setValue(row);
    else if (row >= top + v->pageStep())
        v->setValue(row - RowsFitting() + 1);
    // Sideways: the picture and the label in view, their start where they are wider.
    QScrollBar* bar = horizontalScrollBar();
    if (isRightToLeft()) {
        bar->setValue(0);
        return;
    }
    const int left = LevelIndent(m_model->FactsOf(h.slot).depth);
    const int width = LabelExtent(fontMetrics().horizontalAdvance(LabelOf(h)));
    const int shown = viewport()->width();
    // In a viewport of 200, a label from 60 with width 180 ends at 240, so the bar goes to 40. A
    // label that fits without scrolling sends the bar back to 0.
    if (width > shown)
        bar->setValue(left);
    else if (left + width > shown)
        bar->setValue(left + width - shown);
    else
        bar->setValue(0);
}

// Holds back the queued layouts while many items are opened or closed. Calls may nest, and each
// needs its EndManyExpansions, or the queued layouts stay off; a direct query still lays out at
// once.
void TreeViewWidget::BeginManyExpansions()
{
    ++m_many;
}

void TreeViewWidget::EndManyExpansions()
{
    if (--m_many == 0)
        EnsureLayout();
}

// Draws the indentation of one row inside rect, which the caller has mirrored already. It starts
// at the item's own column and climbs through the ancestors, one column each.
void TreeViewWidget::DrawBranches(QPainter& painter, const QRect& rect, uint32_t slot) const
{
    const TreeModel::RowFacts facts = m_model->FactsOf(slot);
    const bool rightToLeft = isRightToLeft();
    const int indent = m_indent;
    const int columns = indent > 0 ? rect.width() / indent : 0;
    if (columns <= 0)
        return;
    // The column of a level, counted from the item's own (0) outwards.
    auto columnLeft = [&](int fromItem) {
        // With left 0, width 60 and an indent of 20, column 0 starts at 40 and column 2 at 0;
        // right to left, column 0 starts at the left edge instead.
        return rightToLeft ? rect.left() + fromItem * indent : rect.right() + 1 - (fromItem + 1) * indent;
    };
    if (!(m_style & TVS_HASLINES)) {
        // The style's own branch indicators, one column a level.
        QStyleOption option;
        option.initFrom(this);
        uint32_t ancestor = m_model->ParentSlot(slot);
        for (int c = 0; c < columns; ++c) {
            option.rect = QRect(columnLeft(c), rect.top(), indent, rect.height());
            if (c == 0) {
                option.state = QStyle::State_Item | (facts.hasNextSibling ? QStyle::State_Sibling : QStyle::State_None);
                if ((m_style & TVS_HASBUTTONS) && facts.offers)
                    option.state |= QStyle::State_Children | (facts.expanded ? QStyle::State_Open : QStyle::State_None);
            } else {
                // Past the top-level ancestor there are no more siblings to join.
                if (ancestor == TreeStore::kRootSlot)
                    break;
                option.state = m_model->HasNextSibling(ancestor) ? QStyle::State_Sibling : QStyle::State_None;
                ancestor = m_model->ParentSlot(ancestor);
            }
            style()->drawPrimitive(QStyle::PE_IndicatorBranch, &option, &painter, this);
        }
        return;
    }
    // Dotted lines from each item to its parent and siblings, and the expand buttons as
    // boxes with a plus or minus on them.
    const int midY = rect.top() + rect.height() / 2;
    painter.save();
    // Width 0 makes a cosmetic pen, one pixel wide under any painter scaling; the pattern is one
    // pixel on and one off.
    QPen pen(palette().color(QPalette::Mid), 0);
    pen.setDashPattern({1.0, 1.0});
    painter.setPen(pen);
    // The item's own column: up to its parent, on to its next sibling, across to the item.
    const int ownX = columnLeft(0) + indent / 2;
    // The very first top item has nothing above it, so its line starts at the middle; an item
    // without a next sibling ends there.
    painter.drawLine(ownX, facts.topFirst ? midY : rect.top(), ownX, facts.hasNextSibling ? rect.bottom() : midY);
    if (rightToLeft)
        painter.drawLine(columnLeft(0), midY, ownX, midY);
    else
        painter.drawLine(ownX, midY, columnLeft(0) + indent - 1, midY);
    // The ancestors' columns: a line runs through where an ancestor has siblings below.
    uint32_t ancestor = m_model->ParentSlot(slot);
    for (int c = 1; c < columns && ancestor != TreeStore::kRootSlot; ++c, ancestor = m_model->ParentSlot(ancestor))
        if (m_model->HasNextSibling(ancestor)) {
            const int x = columnLeft(c) + indent / 2;
            painter.drawLine(x, rect.top(), x, rect.bottom());
        }
    if ((m_style & TVS_HASBUTTONS) && facts.offers) {
        const int half = 4;
        QRect box(ownX - half, midY - half, 2 * half, 2 * half);
        painter.setPen(QPen(palette().color(QPalette::Dark), 0));
        // The fill hides the dotted lines that run behind the box.
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRect(box);
        painter.setPen(QPen(palette().color(QPalette::Text), 0));
        painter.drawLine(ownX - half + 2, midY, ownX + half - 2, midY);
        // The horizontal bar is drawn in both states; the vertical one turns it into a plus while
        // the item is closed.
        if (!facts.expanded)
            painter.drawLine(ownX, midY - half + 2, ownX, midY + half - 2);
    }
    painter.restore();
}

// Works in two passes: it copies what the visible rows need under the store's lock, then draws
// after releasing it, so that slow style and icon work does not hold up other users of the store.
void TreeViewWidget::paintEvent(QPaintEvent*)
{
    EnsureLayout();
    if (!m_model || m_shownCount == 0)
        return;
    const int height = RowHeight();
    const int first = FirstShownRow();
    // The extra row covers one cut off at the bottom edge; when the height divides evenly it falls
    // just outside and is clipped.
    const int end = std::min(static_cast<int>(m_shownCount), first + viewport()->height() / height + 1);
    if (first >= end)
        return;
    // The labels and pictures of the rows on screen, read under the store's lock at once.
    struct Row {
        uint32_t slot;
        HTREEITEM item;
        std::string text;
        int image = -1;
    };
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(end - first));
    {
        TreeStore& store = m_model->Store();
        const auto lock = store.Lock();
        for (int row = first; row < end; ++row) {
            const uint32_t slot = SlotAtRow(row);
            Row& r = rows.emplace_back(Row{slot, m_model->ItemOfSlot(slot), {}, -1});
            // A row whose item is not in the store keeps an empty label and no picture, but is
            // still drawn.
            if (store.Get(r.item)) {
                r.text = store.TextOf(slot);
                // The selected picture follows the store's selection, while the highlight below
                // follows m_current.
                r.image = store.ImageOf(slot, store.SelectedSlot() == slot);
            }
        }
    }
    CImageList* images = m_model->Images();
    // The options the toolkit's tree paints its rows with.
    QStyleOptionViewItem base;
    base.initFrom(this);
    // initFrom takes these states from the widget as a whole; left in, each row would look hovered
    // or focused.
    base.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus);
    if (!hasFocus())
        base.state &= ~QStyle::State_Active;
    base.font = font();
    base.fontMetrics = fontMetrics();
    base.decorationSize = m_iconSize;
    base.decorationPosition = QStyleOptionViewItem::Left;
    base.decorationAlignment = Qt::AlignCenter;
    base.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    base.textElideMode = Qt::ElideNone;
    base.showDecorationSelected = true;
    base.viewItemPosition = QStyleOptionViewItem::OnlyOne;
    base.locale = locale();
    base.widget = this;
    // Uses the active colours with or without focus, so that the highlighted row keeps its look.
    base.palette.setCurrentColorGroup(isEnabled() ? QPalette::Active : QPalette::Disabled);

    QPainter painter(viewport());
    for (int i = 0; i < end - first; ++i) {
        const Row& r = rows[static_cast<std::size_t>(i)];
        const int row = first + i;
        const int depth = m_model->FactsOf(r.slot).depth;
        const bool current = r.item == m_current;
        QStyleOptionViewItem option = base;
        if (current) {
            option.state |= QStyle::State_Selected;
            if (hasFocus())
                option.state |= QStyle::State_HasFocus;
        }
        const QRect branches = Mirrored(BranchRect(row, depth));
        // Extends the highlight across the indentation, and must come before the branches or it
        // would cover them.
        if (current && branches.width() > 0)
            painter.fillRect(branches, option.palette.brush(QPalette::Active, QPalette::Highlight));
        if (branches.width() > 0)
            DrawBranches(painter, branches, r.slot);
        option.rect = Mirrored(CellRect(row, depth));
        option.features = QStyleOptionViewItem::HasDisplay;
        option.text = ToQString(r.text);
        if (images && r.image >= 0) {
            option.icon = images->IconAt(r.image);
            if (!option.icon.isNull())
                option.features |= QStyleOptionViewItem::HasDecoration;
        }
        style()->drawControl(QStyle::CE_ItemViewItem, &option, &painter, this);
    }
}

// Sorts a press into right click, empty area, expand button or row. Positions are in viewport
// coordinates, since the scroll area passes on its viewport's mouse events.
void TreeViewWidget::mousePressEvent(QMouseEvent* event)
{
    m_keyboard = false;
    m_pressOnRow = false;
    const QPoint pos = event->position().toPoint();
    const HTREEITEM h = ItemAt(pos);
    event->accept();
    if (event->button() == Qt::RightButton) {
        // NM_RCLICK without moving the selection.
        if (onRightClick)
            onRightClick(h);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (!h) {
        // A click below the last row notifies but keeps the selection, as the store does.
        if (onClick)
            onClick(h);
        return;
    }
    const QRect rect = RowRect(h);
    // RowRect leaves out the indentation, so the button is the one column beside it: with the row
    // starting at 40 and an indent of 20, x from 20 to 39 counts.
    const bool onButton = isRightToLeft() ? pos.x() > rect.right() && pos.x() <= rect.right() + m_indent
                                          : pos.x() < rect.left() && pos.x() >= rect.left() - m_indent;
    if (onButton && m_model->FactsOf(h.slot).offers) {
        // Opening or closing is left to the callback, and the selection does not move.
        if (onToggle)
            onToggle(h);
        return;
    }
    // NM_CLICK comes before the selection that the click makes, as Win32 sends them.
    QPointer<TreeViewWidget> self = this;
    if (onClick)
        onClick(h);
    // The click handler may have deleted the widget, taken the model away or removed the item.
    if (!self || !m_model || !m_model->Mirrors(h))
        return;
    // Set for a press on a row itself, so a drag that starts on a button or in the empty area
    // selects nothing.
    m_pressOnRow = true;
    MoveCurrentByUser(h);
}

void TreeViewWidget::mouseMoveEvent(QMouseEvent* event)
{
    // A pressed button dragged over the rows selects the row under it, as the toolkit's views do.
    if (!m_pressOnRow || !(event->buttons() & Qt::LeftButton))
        return;
    if (const HTREEITEM h = ItemAt(event->position().toPoint()))
        MoveCurrentByUser(h);
}

void TreeViewWidget::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressOnRow = false;
    event->accept();
}

// Qt delivers the second press of a double click here and not to mousePressEvent, so onClick does
// not run again for it. The handle is null when no row is under the pointer.
void TreeViewWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_keyboard = false;
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const HTREEITEM h = ItemAt(event->position().toPoint());
    if (onDoubleClick)
        onDoubleClick(h);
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
    QPointer<TreeViewWidget> self = this;
    if (onKeyDown)
        onKeyDown(event->key());
    // The key handler may have deleted the widget or detached the model, and the current item is
    // looked up after it for the same reason.
    if (!self || !m_model)
        return;
    const HTREEITEM current = m_model->Mirrors(m_current) ? m_current : HTREEITEM{};
    // Without a current item or an onKeyExpand callback these keys go on to the second switch,
    // where Left and Right do nothing and plus, minus and star are typed into the search.
    if (current && onKeyExpand) {
        const TreeModel::RowFacts facts = m_model->FactsOf(current.slot);
        switch (event->key()) {
        case Qt::Key_Asterisk:
            // The main keyboard's * is a letter of the search as the user types.
            if (!(event->modifiers() & Qt::KeypadModifier) || !onExpandAll)
                break;
            onExpandAll(current);
            event->accept();
            return;
        case Qt::Key_Plus:
            if (!facts.expanded)
                ExpandByKey(current, true);
            event->accept();
            return;
        case Qt::Key_Minus:
            if (facts.expanded)
                ExpandByKey(current, false);
            event->accept();
            return;
        // Right opens an item or goes to its first child, Left closes it or goes to its
        // parent; where neither applies they do nothing (no sideways scrolling away from the
        // selected item).
        case Qt::Key_Right:
            if (facts.offers) {
                if (!facts.expanded)
                    ExpandByKey(current, true);
                else if (const HTREEITEM child = m_model->FirstChildRow(current))
                    MoveCurrentByUser(child);
            }
            event->accept();
            return;
        case Qt::Key_Left:
            // Only the first Left closes an open item; the next one goes to its parent.
            if (facts.expanded)
                ExpandByKey(current, false);
            else if (const HTREEITEM parent = m_model->ParentRow(current))
                MoveCurrentByUser(parent);
            event->accept();
            return;
        default:
            break;
        }
    }
    const int rows = ShownRowCount();
    // With no current row the arrow and page keys start at row 0. Otherwise the target is held
    // within the rows: Page Down from row 4 with 5 fitting and 7 rows gives min(9, 6) = 6.
    int row = current ? ShownRowOf(current) : -1;
    int target = -1;
    switch (event->key()) {
    case Qt::Key_Up:
        target = row < 0 ? 0 : std::max(row - 1, 0);
        break;
    case Qt::Key_Down:
        target = row < 0 ? 0 : std::min(row + 1, rows - 1);
        break;
    case Qt::Key_PageUp:
        target = row < 0 ? 0 : std::max(row - RowsFitting(), 0);
        break;
    case Qt::Key_PageDown:
        target = row < 0 ? 0 : std::min(row + RowsFitting(), rows - 1);
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = rows - 1;
        break;
    // Accepted without effect, so they neither scroll the area nor reach the parent; Space is
    // therefore not part of a search.
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Space:
    case Qt::Key_Select:
        event->accept();
        return;
    default: {
        const bool modified = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
        const QString text = event->text();
        if (modified || text.isEmpty() || !text.at(0).isPrint()) {
            // Shortcuts and keys without printable text go on to the parent widget.
            event->ignore();
            return;
        }
        KeyboardSearch(text);
        event->accept();
        return;
    }
    }
    event->accept();
    // An empty tree has no target: End would give -1, and the other keys 0 with no such row.
    if (rows > 0 && target >= 0)
        MoveCurrentByUser(ShownItem(target));
}

// The first shown row from the current one on (the next one for a new search or the same
// letter again), round to the top, whose label begins with what was typed in quick
// succession, ignoring case.
bool TreeViewWidget::KeyboardSearch(const QString& text)
{
    const int rows = ShownRowCount();
    if (rows == 0)
        return false;
    // A pause longer than the system's keyboard interval, or the first key at all, starts a new
    // search.
    const bool fresh = !m_searchTime.isValid() || m_searchTime.elapsed() > QApplication::keyboardInputInterval();
    m_searchTime.start();
    int start = std::max(ShownRowOf(m_current), 0);
    bool skip = false;
    if (fresh) {
        m_search = text;
        // A new search leaves the current row for last, so typing its first letter moves on. While
        // a word is being typed the current row may still match and stay.
        skip = ShownRowOf(m_current) >= 0;
    } else {
        m_search += text;
    }
    bool sameKey = false;
    if (m_search.size() > 1) {
        // True when every typed character is the same. With Apple, Avocado and Bear and Apple
        // current, "a" finds Avocado; a quick second "a" makes "aa", which is searched as "a" from
        // Bear on and wraps round to Apple.
        sameKey = m_search.count(m_search.back()) == m_search.size();
        skip = skip || sameKey;
    }
    if (skip)
        start = start + 1 < rows ? start + 1 : 0;
    const QString wanted = sameKey ? QString(m_search.front()) : m_search;
    // The labels are read a run at a time under the store's lock, up to the first match.
    constexpr int kRun = 256;
    std::vector<std::string> labels;
    TreeStore& store = m_model->Store();
    for (int k = 0; k < rows; k += kRun) {
        const int count = std::min(kRun, rows - k);
        labels.assign(static_cast<std::size_t>(count), std::string());
        {
            const auto lock = store.Lock();
            for (int j = 0; j < count; ++j) {
                const HTREEITEM h = m_model->ItemOfSlot(SlotAtRow((start + k + j) % rows));
                if (store.Get(h))
                    labels[static_cast<std::size_t>(j)] = store.TextOf(h.slot);
            }
        }
        for (int j = 0; j < count; ++j)
            if (ToQString(labels[static_cast<std::size_t>(j)]).startsWith(wanted, Qt::CaseInsensitive)) {
                // The lock is released by now: moving the current item reads labels under it again
                // and runs a callback.
                MoveCurrentByUser(ShownItem((start + k + j) % rows));
                return true;
            }
    }
    return false;
}

// Asks the owner to open or close the item, then brings it back into view if it is still current.
// Callers make sure that onKeyExpand is set.
void TreeViewWidget::ExpandByKey(HTREEITEM h, bool expand)
{
    QPointer<TreeViewWidget> self = this;
    onKeyExpand(h, expand);
    // The rows that came or went can bring or take a scroll bar, which moves the view's edge.
    if (self && m_model && m_model->Mirrors(h) && h == m_current)
        ScrollTo(h);
}

void TreeViewWidget::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
    // As the toolkit's views do: focus from the keyboard makes the first row current when none is.
    if (m_model && !m_model->Mirrors(m_current) && event->reason() != Qt::MouseFocusReason &&
        ShownRowCount() > 0)
        MoveCurrentByUser(ShownItem(0));
    else
        NotifyAccessibleCurrent();
    if (onFocus)
        onFocus(true);
}

void TreeViewWidget::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
    if (onFocus)
        onFocus(false);
}

void TreeViewWidget::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Both page steps and both ranges depend on the viewport's size.
    UpdateScrollBars();
}

// Row positions are worked out from the scroll bars at each paint, so a full repaint replaces
// shifting pixels.
void TreeViewWidget::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TreeViewWidget::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        // The old row height no longer holds. The content extent is not recalculated here;
        // onFontChange lets the owner pass a new one through SetContentExtent.
        m_rowHeight = 0;
        UpdateScrollBars();
        viewport()->update();
        if (event->type() == QEvent::FontChange && onFontChange)
            onFontChange();
        break;
    case QEvent::LayoutDirectionChange:
    case QEvent::PaletteChange:
        // Rectangles are mirrored and colours looked up while painting, so nothing cached needs to
        // go.
        viewport()->update();
        break;
    default:
        break;
    }
}

// Handles tool tips at the viewport, where their position matches what ItemAt expects.
bool TreeViewWidget::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && m_model) {
        auto* help = static_cast<QHelpEvent*>(event);
        const HTREEITEM h = ItemAt(help->pos());
        QString tip;
        if (h) {
            TreeStore& store = m_model->Store();
            // ToolTipOf gives a pointer into the store, so the text is converted while the lock is
            // still held.
            const auto lock = store.Lock();
            if (store.Get(h))
                if (const std::string* text = store.ToolTipOf(h.slot))
                    tip = ToQString(*text);
        }
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport(), RowRect(h));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Hands the tree out as a plain QWidget. Qt deletes it with its parent; without one, the caller
// has to.
QWidget* CreateTreeViewWidget(QWidget* parent, UINT style)
{
    return new TreeViewWidget(parent, style);
}

} // namespace framework
