/*
 * Presents the page grid to screen readers and other assistive tools as a table, through Qt's
 * accessibility interfaces. Once install() has registered gridFactory, Qt gets a
 * PageGridAccessible for a grid, which hands out a GridCell for each position asked for and keeps
 * the cells' ids so that a position keeps its interface. Positions are the grid's shown rows and
 * model columns, with -1 standing for the captions' row and the numbers' column. Cells hold no
 * content: they read text, place and state from the grid when asked. Selecting goes back through
 * PageGrid::selectOnly(), after ShownPages has turned the shown row into a table row.
 */
#include "ui/PageGridAccessible.h"

#include "pages/PageTable.h"
#include "ui/PageGrid.h"
#include "ui/ShownPages.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QWindow>

#include <utility>

namespace koushin {

namespace {

// The list's rows come first among the rows shown; the empty ones after them.
int listRowsShown(const PageGrid& grid)
{
    // Counts up to the first row with an empty title, so it relies on the titled rows being
    // together at the top: three titled rows and then empty ones give 3. The walk is repeated on
    // each call, and isValid() and rowCount() both make it.
    const QAbstractItemModel* model = grid.model();
    int rows = 0;
    while (rows < model->rowCount() && !model->index(rows, PageTable::Title).data().toString().isEmpty())
        ++rows;
    return rows;
}

// A cell, a row's number (column -1), a column's caption (row -1) or the corner above the numbers.
class GridCell : public QAccessibleInterface, public QAccessibleTableCellInterface, public QAccessibleActionInterface {
public:
    GridCell(PageGrid* grid, int row, int column) : grid_(grid), row_(row), column_(column) {}

    bool isValid() const override
    {
        // The grid is tested first because the rest dereferences it. A cell made earlier turns
        // invalid when the list shrinks to its row or above.
        return grid_ && row_ >= -1 && row_ < listRowsShown(*grid_) && column_ >= -1 &&
               column_ < grid_->model()->columnCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // Asks Qt for the grid's registered interface rather than making one, so that indexOfChild()
    // can compare it with `this`.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        // Captions and the corner offer no action, which keeps their row of -1 from reaching
        // tableRowAt() through doAction().
        if (type == QAccessible::ActionInterface && row_ >= 0)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QAccessible::Role role() const override
    {
        if (row_ < 0)
            return column_ < 0 ? QAccessible::Pane : QAccessible::ColumnHeader;
        return column_ < 0 ? QAccessible::RowHeader : QAccessible::Cell;
    }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const QAbstractItemModel* model = grid_->model();
        if (t == QAccessible::Name) {
            if (row_ < 0)
                return column_ < 0 ? QString() : model->headerData(column_, Qt::Horizontal).toString();
            if (column_ < 0)
                return model->headerData(row_, Qt::Vertical).toString();
            return model->index(row_, column_).data().toString();
        }
        // The tip as plain text: the whole title or address, why a page failed, how its time was found.
        if (t == QAccessible::Description && row_ >= 0 && column_ >= 0) {
            // The cell's row counts the rows shown, so the index has to be mapped before the page
            // table can be asked for the tip.
            const QModelIndex source = grid_->shownPages().mapToSource(model->index(row_, column_));
            return source.data(Qt::ToolTipRole).toString();
        }
        return {};
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        QHeaderView* numbers = grid_->verticalHeader();
        QHeaderView* captions = grid_->horizontalHeader();
        if (row_ >= 0 && column_ >= 0) {
            // visualRect() answers in viewport coordinates, while accessibility wants screen
            // coordinates.
            const QRect cell = grid_->visualRect(grid_->model()->index(row_, column_));
            return cell.translated(grid_->viewport()->mapToGlobal(QPoint(0, 0)));
        }
        // A row's number moves only vertically with scrolling, so just its y comes from the
        // section's position; a caption below is the reverse.
        if (row_ >= 0)
            return QRect(numbers->viewport()->mapToGlobal(QPoint(0, numbers->sectionViewportPosition(row_))),
                         QSize(numbers->width(), numbers->sectionSize(row_)));
        if (column_ >= 0)
            return QRect(captions->viewport()->mapToGlobal(QPoint(captions->sectionViewportPosition(column_), 0)),
                         QSize(captions->sectionSize(column_), captions->height()));
        return QRect(grid_->mapToGlobal(QPoint(grid_->frameWidth(), grid_->frameWidth())),
                     QSize(numbers->width(), captions->height()));
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        // A cell scrolled out of view stays valid but is reported invisible. A hidden column's
        // cell has an empty rectangle, which intersects nothing, so it is invisible too.
        state.invisible =
            !rect().intersects(QRect(grid_->viewport()->mapToGlobal(QPoint(0, 0)), grid_->viewport()->size()));
        if (row_ >= 0 && column_ >= 0) {
            const QModelIndex index = grid_->model()->index(row_, column_);
            state.selectable = true;
            state.focusable = true;
            state.selected = grid_->selectionModel()->isSelected(index);
            state.focused = grid_->hasFocus() && grid_->currentIndex() == index;
        }
        return state;
    }

    bool isSelected() const override
    {
        // True only when the whole row is selected; the empty braces are the root parent index.
        return isValid() && row_ >= 0 && grid_->selectionModel()->isRowSelected(row_, {});
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return headerOf(-1, column_); }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return headerOf(row_, -1); }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // Selecting a row's cell or number selects the row, as a click does.
    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& name) override
    {
        // Despite the action's name this does not switch back and forth: doing it again on a
        // selected row leaves that row the only one highlighted.
        if (name == toggleAction() && isValid())
            grid_->selectOnly(grid_->shownPages().tableRowAt(row_));
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // For the cell at row 2, column 3, the column header is asked for as (-1, 3) and the row
    // header as (2, -1). Cells that are headers themselves get an empty list, as does a cell whose
    // grid is gone.
    QList<QAccessibleInterface*> headerOf(int row, int column) const
    {
        auto* table = dynamic_cast<PageGridAccessible*>(parent());
        if (!table || (row < 0 && column < 0) || row_ < 0 || column_ < 0)
            return {};
        QAccessibleInterface* header = table->cell(row, column);
        return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
    }

    // Becomes null when the grid is destroyed, which isValid() and window() test for.
    QPointer<PageGrid> grid_;
    int row_;
    int column_;
};

QAccessibleInterface* gridFactory(const QString& className, QObject* object)
{
    // Qt passes the class name from the meta-object, namespace included. The match is what makes
    // the static_cast below sound; returning null leaves other objects to the other factories.
    if (className == QLatin1String("koushin::PageGrid") && object && object->isWidgetType())
        return new PageGridAccessible(static_cast<PageGrid*>(object));
    return nullptr;
}

} // namespace

PageGridAccessible::PageGridAccessible(PageGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}

PageGridAccessible::~PageGridAccessible()
{
    // The cells are registered with Qt's accessibility cache, which would otherwise keep them
    // after their table is gone.
    forgetCells();
}

void PageGridAccessible::install()
{
    // The static's initializer runs once, so repeated calls to install() do nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(gridFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

PageGrid* PageGridAccessible::grid() const
{
    return static_cast<PageGrid*>(widget());
}

void* PageGridAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

int PageGridAccessible::columnCount() const
{
    return grid()->model()->columnCount();
}

int PageGridAccessible::rowCount() const
{
    return listRowsShown(*grid());
}

int PageGridAccessible::childCount() const
{
    // One extra row for the captions and one extra column for the numbers: 3 rows and 5 columns
    // make 4 * 6 = 24 children.
    return (rowCount() + 1) * (columnCount() + 1);
}

QAccessibleInterface* PageGridAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // Children run row by row from the corner, index 0. With 5 columns the stride is 6, so index 8
    // is row 8 / 6 - 1 = 0, column 8 % 6 - 1 = 1.
    const int stride = columnCount() + 1;
    return cell(index / stride - 1, index % stride - 1);
}

int PageGridAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child || child->parent() != this)
        return -1;
    auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    if (!cell)
        return -1;
    // The inverse of child(): row 0, column 1 with 5 columns gives 1 * 6 + 1 + 1 = 8. The two must
    // change together.
    return (cell->rowIndex() + 1) * (columnCount() + 1) + cell->columnIndex() + 1;
}

QAccessibleInterface* PageGridAccessible::cell(int row, int column) const
{
    if (row < -1 || row >= rowCount() || column < -1 || column >= columnCount())
        return nullptr;
    const QPair<int, int> key(row, column);
    // Ids are kept instead of pointers because Qt may have dropped an interface meanwhile; the
    // lookup then yields null, and a new cell replaces the entry under the same key.
    if (const auto known = cells_.constFind(key); known != cells_.cend()) {
        if (QAccessibleInterface* made = QAccessible::accessibleInterface(*known))
            return made;
    }
    auto* made = new GridCell(grid(), row, column);
    // Registering hands the cell to Qt's cache, which owns it until forgetCells() deletes it by
    // id.
    cells_.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
}

// Deletes the interfaces themselves, so a pointer got from cell() must not be used after this.
void PageGridAccessible::forgetCells()
{
    for (const QAccessible::Id id : std::as_const(cells_))
        QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
}

QAccessibleInterface* PageGridAccessible::childAt(int x, int y) const
{
    // The cells and the row numbers are drawn in separate viewports, so the screen point is mapped
    // into each one separately.
    const QPoint inGrid = grid()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = grid()->indexAt(inGrid);
    if (index.isValid())
        return cellAt(index.row(), index.column());
    QHeaderView* numbers = grid()->verticalHeader();
    const QPoint inNumbers = numbers->viewport()->mapFromGlobal(QPoint(x, y));
    if (numbers->viewport()->rect().contains(inNumbers))
        return cell(numbers->logicalIndexAt(inNumbers.y()), -1);
    return nullptr;
}

QAccessibleInterface* PageGridAccessible::focusChild() const
{
    const QModelIndex current = grid()->currentIndex();
    // The current index can lie in one of the empty rows below the list; cell() then gives null.
    return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
}

QAccessibleInterface* PageGridAccessible::cellAt(int row, int column) const
{
    // Narrower than cell(): the table interface's positions start at 0, so the -1 of the headers
    // is refused here.
    return row >= 0 && column >= 0 ? cell(row, column) : nullptr;
}

QList<int> PageGridAccessible::selectedRows() const
{
    QList<int> rows;
    // Stops at the end of the list, so highlighted empty rows are not reported.
    for (int r = 0; r < rowCount(); ++r) {
        if (isRowSelected(r))
            rows << r;
    }
    return rows;
}

int PageGridAccessible::selectedCellCount() const
{
    // Rows count as selected only as a whole, so two selected rows of 5 columns give 10, the same
    // number selectedCells() lists.
    return selectedRowCount() * columnCount();
}

QList<QAccessibleInterface*> PageGridAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    for (const int row : selectedRows()) {
        for (int c = 0; c < columnCount(); ++c)
            cells << cell(row, c);
    }
    return cells;
}

QString PageGridAccessible::columnDescription(int column) const
{
    return grid()->model()->headerData(column, Qt::Horizontal).toString();
}

QString PageGridAccessible::rowDescription(int row) const
{
    return row < rowCount() ? grid()->model()->headerData(row, Qt::Vertical).toString() : QString();
}

bool PageGridAccessible::isRowSelected(int row) const
{
    return row >= 0 && row < rowCount() && grid()->selectionModel()->isRowSelected(row, {});
}

bool PageGridAccessible::selectRow(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    // selectOnly() takes a row of the page table, not a shown row, and replaces whatever was
    // highlighted.
    grid()->selectOnly(grid()->shownPages().tableRowAt(row));
    return true;
}

bool PageGridAccessible::unselectRow(int row)
{
    if (!isRowSelected(row))
        return false;
    // The Rows flag widens the index in column 0 to its whole row. This changes only the
    // highlighting, leaving the other rows' as it is; selectOnly() is not involved.
    grid()->selectionModel()->select(grid()->model()->index(row, 0),
                                     QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

// The kind of change does not matter: cells are keyed by position, not by page, so all of them are
// dropped.
void PageGridAccessible::modelChange(QAccessibleTableModelChangeEvent*)
{
    // Rows come and go with the filter and the list: the cells are made again as they are asked for.
    forgetCells();
}

} // namespace koushin
