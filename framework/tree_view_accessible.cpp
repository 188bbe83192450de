/*
 * Presents the tree view to assistive technology through Qt's accessibility interfaces: the view
 * is a tree and also a one-column table whose cells are the shown rows. Qt gets the view's
 * interface from the installed factory; cells are then made on demand and kept by item handle. A
 * cell stores just that handle and a guarded pointer to the view, so a row's position, label and
 * state are read from the view and its model at the moment of the question. When the view changes
 * its mirror, the cells made so far have to be dropped.
 */
#include "framework/tree_view_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <unordered_map>

#include "framework/tree_model.h"
#include "framework/tree_view_widget.h"

namespace framework {
namespace {

quint64 KeyOf(HTREEITEM h)
{
    // The generation fills the upper 32 bits, so an item that reuses a slot gets a key of its own:
    // slot 5 of generation 2 gives 0x0000000200000005.
    return (quint64(h.generation) << 32) | h.slot;
}

class TreeCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    TreeCellAccessible(TreeViewWidget* view, HTREEITEM item) : m_view(view), m_item(item) {}

    // The order of the checks matters: the QPointer turns null when the view is destroyed, the
    // view can stand without a model, and the model must still mirror this very handle. The
    // methods below that ask the view about the item go through this first.
    bool isValid() const override { return m_view && m_view->Model() && m_view->Model()->Mirrors(m_item); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? m_view->LabelOf(m_item) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        // RowRect answers in viewport coordinates, while accessibility clients expect screen
        // coordinates; an item without a row gives an empty rectangle.
        const QRect row = m_view->RowRect(m_item);
        return row.isValid() ? QRect(m_view->viewport()->mapToGlobal(row.topLeft()), row.size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        // Without a row rectangle the item is reported invisible; a row that merely misses the
        // viewport is offscreen, which scrolling can change.
        const QRect row = m_view->RowRect(m_item);
        if (!row.isValid())
            s.invisible = true;
        else if (!m_view->viewport()->rect().intersects(row))
            s.offscreen = true;
        if (m_view->CurrentItem() == m_item) {
            s.selected = true;
            s.active = true;
            s.focused = m_view->hasFocus();
        }
        // FactsOf takes the slot alone, without the generation; isValid above has already matched
        // the whole handle.
        const TreeModel::RowFacts facts = m_view->Model()->FactsOf(m_item.slot);
        if (facts.offers) {
            s.expandable = true;
            s.expanded = facts.expanded;
            s.collapsed = !facts.expanded;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The result is a void pointer, so the cast must pick the table-cell base first: with two
        // bases, this and that base have different addresses.
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    bool isSelected() const override { return isValid() && m_view->CurrentItem() == m_item; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    // Looked up at each call, because the row number shifts as rows above it come, go or are
    // collapsed.
    int rowIndex() const override { return isValid() ? m_view->ShownRowOf(m_item) : -1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<TreeViewWidget> m_view;
    HTREEITEM m_item;
};

class TreeViewAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TreeViewAccessible(TreeViewWidget* view) : QAccessibleWidget(view, QAccessible::Tree) {}
    ~TreeViewAccessible() override { Forget(); }

    TreeViewWidget* View() const { return static_cast<TreeViewWidget*>(widget()); }
    // Answers the one cell kept for an item, or null when the handle is null or the model does not
    // mirror it.
    QAccessibleInterface* CellFor(HTREEITEM h)
    {
        TreeViewWidget* view = View();
        if (!h || !view->Model() || !view->Model()->Mirrors(h))
            return nullptr;
        const quint64 key = KeyOf(h);
        // The id is kept, not the pointer: Qt answers null for an id whose interface is gone, and
        // then a new cell is made and its id replaces the old one under the same key.
        if (auto it = m_cells.find(key); it != m_cells.end())
            if (QAccessibleInterface* cell = QAccessible::accessibleInterface(it->second))
                return cell;
        auto* cell = new TreeCellAccessible(view, h);
        // Registering gives the cell to Qt's cache, which owns it from here on; it goes through
        // deleteAccessibleInterface, not through delete.
        m_cells[key] = QAccessible::registerAccessibleInterface(cell);
        return cell;
    }
    // Pointers obtained from CellFor dangle after this call. The destructor runs it too, so the
    // cells do not outlive the view's interface.
    void Forget()
    {
        for (const auto& [key, id] : m_cells)
            QAccessible::deleteAccessibleInterface(id);
        m_cells.clear();
    }

    // The shown rows are the children.
    int childCount() const override { return rowCount(); }
    QAccessibleInterface* child(int index) const override { return cellAt(index, 0); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // An interface of another kind, or null, fails the cast and counts as no child.
        const auto* cell = dynamic_cast<const TreeCellAccessible*>(child);
        return cell ? cell->rowIndex() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint at = View()->viewport()->mapFromGlobal(QPoint(x, y));
        // The query is const, but answering it may make a cell and add it to m_cells, hence the
        // cast.
        return const_cast<TreeViewAccessible*>(this)->CellFor(View()->ItemAt(at));
    }
    QAccessibleInterface* focusChild() const override
    {
        return View()->hasFocus() ? const_cast<TreeViewAccessible*>(this)->CellFor(View()->CurrentItem()) : nullptr;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        if (column != 0)
            return nullptr;
        return const_cast<TreeViewAccessible*>(this)->CellFor(View()->ShownItem(row));
    }
    // The selection is the view's current item, so the count is 0 or 1; a negative row means that
    // no shown row is current.
    int selectedCellCount() const override { return CurrentRow() >= 0 ? 1 : 0; }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        const int row = CurrentRow();
        return row >= 0 ? QList<QAccessibleInterface*>{cellAt(row, 0)} : QList<QAccessibleInterface*>{};
    }
    QString columnDescription(int) const override { return QString(); }
    QString rowDescription(int) const override { return QString(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return selectedCellCount(); }
    int columnCount() const override { return 1; }
    int rowCount() const override { return View()->ShownRowCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        const int row = CurrentRow();
        return row >= 0 ? QList<int>{row} : QList<int>{};
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return row >= 0 && row == CurrentRow(); }
    // Clients can read the selection here but not change it: these four calls refuse.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Needs no work when rows move, since cells are kept by handle and look up their row when
    // asked.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    int CurrentRow() const { return View()->ShownRowOf(View()->CurrentItem()); }
    std::unordered_map<quint64, QAccessible::Id> m_cells;
};

QAccessibleInterface* Factory(const QString&, QObject* object)
{
    // The class name is ignored and the object's real type decides; null lets Qt try its other
    // factories.
    if (auto* view = dynamic_cast<TreeViewWidget*>(object))
        return new TreeViewAccessible(view);
    return nullptr;
}

} // namespace

void InstallTreeViewAccessibility()
{
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(Factory);
        installed = true;
    }
}

QAccessibleInterface* TreeViewCellInterface(TreeViewWidget* view, HTREEITEM h)
{
    // The query makes the view's interface if there is none yet, through Factory once that is
    // installed.
    auto* iface = dynamic_cast<TreeViewAccessible*>(QAccessible::queryAccessibleInterface(view));
    return iface ? iface->CellFor(h) : nullptr;
}

void ForgetTreeViewCells(TreeViewWidget* view)
{
    // Without an active client the query below would build an interface just to empty it.
    if (!QAccessible::isActive())
        return;
    if (auto* iface = dynamic_cast<TreeViewAccessible*>(QAccessible::queryAccessibleInterface(view)))
        iface->Forget();
}

} // namespace framework
