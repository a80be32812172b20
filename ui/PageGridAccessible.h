#pragma once

#include <QAccessibleWidget>
#include <QHash>

namespace koushin {

class PageGrid;

// What assistive tools are told of the grid: a table of the list's rows only. The empty rows that
// fill the grid below them are drawn and can be clicked, but hold no page, so they are left out.
// Children are numbered as Qt's own table numbers them (corner, column headers, then per row its
// number and its cells), which is how the grid's focus and selection events name them.
class PageGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit PageGridAccessible(PageGrid* grid);
    ~PageGridAccessible() override;

    // Makes every PageGrid speak through this class; once per program.
    static void install();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::Role role() const override { return QAccessible::Table; }
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override { return 0; } // whole rows are selected, never columns
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // A cell of the table, or of its captions (row -1) or numbers (column -1).
    QAccessibleInterface* cell(int row, int column) const;
    PageGrid* grid() const;

private:
    void forgetCells();

    mutable QHash<QPair<int, int>, QAccessible::Id> cells_;
};

} // namespace koushin
