#pragma once

#include <QList>
#include <QStringList>
#include <QTableView>

class QMenu;

namespace koushin {

class PageTable;
class ShownPages;

// The grid of the page table. It shows the table through ShownPages (all entries, or only the updated
// ones), but speaks of the table's own rows (1 to 299) in everything it offers. Besides Qt's selection
// it keeps the selected row: the row last clicked or moved to without Shift. Qt moves its current index
// to the far end of a Shift or drag range, but the commands act on the row where the range began, so
// that row is the one outlined.
class PageGrid : public QTableView {
    Q_OBJECT

public:
    explicit PageGrid(QWidget* parent = nullptr);

    // Shows `table`; call once, before anything else.
    void setTable(PageTable& table);
    ShownPages& shownPages() const { return *shown_; }
    void setUpdatedOnly(bool on);
    void setFindText(const QString& text);

    // The selected row of the page table (1 to 299); 1 when the user has selected nothing.
    int selectedRow() const { return selectedRow_; }
    // Makes `row` (1 to 299) the selected row and the only one highlighted (none when it is not shown).
    void selectOnly(int row);
    // Makes `row` the selected row with nothing highlighted, as before the user's first click.
    void selectNothing(int row = 1);
    // The grid's index of a table row's cell; invalid when the row is not shown.
    QModelIndex indexOf(int row, int column) const;
    void scrollToRow(int row);

    // During a check: follow() scrolls to the row being fetched, until the user scrolls or selects
    // after startFollowing(); from then on the grid stays where the user put it.
    void startFollowing() { following_ = true; }
    bool following() const { return following_; }
    void follow(int row);

    // The columns' widths at the grid's first width for the original font, and the texts each column
    // must always show whole (besides its caption). When the fonts in use need more, a column widens
    // and `giver` narrows by as much; the header is `rowHeight` high unless its font needs more.
    // Fitted again whenever the font or the style changes.
    void setColumnPlan(const QList<int>& widths, const QList<QStringList>& alwaysWhole, int giver, int rowHeight);
    // The columns that share the room the grid has beyond the columns' own widths, in proportion to
    // their planned widths, so that the columns fill the grid: no scroll bar while everything fits.
    void setGrowingColumns(const QList<int>& columns);
    // The columns' own widths, as at the window's first width where the grid has no room to spare: as
    // fitted to the fonts, or as the user dragged them.
    const QList<int>& columnWidthsAtFirstWidth() const { return widths_; }
    const QList<int>& fittedColumnWidths() const { return fitted_; }
    void setColumnWidthsAtFirstWidth(const QList<int>& widths);
    // The width a column needs to show `text` whole in a cell, grid line included.
    int cellWidthFor(const QString& text, bool bold = false) const;

    // The column the rows are sorted by (-1: the list's own order) and which way. A click on a
    // column's caption sorts by it, the next the other way, the third back to the list's order.
    void setSort(int column, Qt::SortOrder order);
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }
    // The columns hidden, by the captions' menu (a right click on them); one column always stays.
    // Hiding the column the rows are sorted by brings back the list's order.
    QList<int> hiddenColumns() const;
    void setHiddenColumns(const QList<int>& columns);
    QMenu* columnMenu() const { return columnMenu_; }
    // The same choices as the captions' clicks, for the keyboard: the list's order or a column, and
    // the other way.
    QMenu* sortMenu() const { return sortMenu_; }

    // The table rows (1 to 299) highlighted, top to bottom.
    QList<int> highlightedRows() const;
    // The addresses (column `column`) of the highlighted rows that have one, top to bottom.
    QStringList selectedTexts(int column) const;

Q_SIGNALS:
    // A double click on a cell or on the header row; on a row's mark, markDoubleClicked instead.
    void gridDoubleClicked();
    void markDoubleClicked(int row);
    // Enter or Return: open the selected row.
    void openRequested();
    // Ctrl+C (the platform's copy keys).
    void copyRequested();
    // Escape, when no check takes it.
    void escapePressed();
    // A right click, Shift+F10 or the menu key on `row` (1 to 299), which is now the selected row.
    void rowMenuRequested(int row, const QPoint& globalPos);
    void selectedRowChanged(int row);
    // The user dragged a column's border.
    void columnDraggedByUser();
    // The user sorted the rows, or hid or showed a column.
    void viewChangedByUser();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void captionClicked(int column);
    void captionDoubleClicked();
    void showColumnMenu(const QPoint& at);
    void fillColumnMenu();
    void fillSortMenu();
    void setColumnShown(int column, bool shown);
    void setSelectedRow(int row);
    void keepSelectionShown();
    void fitColumns();
    void fitRowNumbers();
    void applyColumnWidths();
    // What a growing column gets of `room`, the width the columns' own widths leave.
    int growthOf(int column, int room) const;
    int roomLeft() const;
    // The growing columns not hidden.
    QList<int> growingShown() const;
    void columnDragged(int column, int newWidth);
    void applyStyleSheet();
    void openMenuAtSelectedRow();

    PageTable* table_ = nullptr;
    ShownPages* shown_ = nullptr;
    int selectedRow_ = 1;
    bool following_ = false;
    QList<int> originalWidths_;
    QList<int> fitted_;
    QList<int> widths_;
    QList<QStringList> alwaysWhole_;
    int giver_ = 0;
    int rowHeight_ = 0;
    QList<int> growing_;
    bool applyingWidths_ = false;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    // The sort before a click on the captions that may begin a double click, which the double click
    // gives back: a double click on the captions opens the selected row's page, and sorts nothing.
    int sortBeforeClick_ = -1;
    Qt::SortOrder orderBeforeClick_ = Qt::AscendingOrder;
    bool ignoreClick_ = false;  // the click that ends a double click
    quint64 lastPressTime_ = 0; // of the last press on the captions, to tell a double click's first
    QMenu* columnMenu_ = nullptr;
    QMenu* sortMenu_ = nullptr;
};

} // namespace koushin
